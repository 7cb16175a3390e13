#pragma once

#include <QObject>
#include <QUrl>
#include <functional>
#include <string>

namespace os {
class SoundPlayer;
}

// The sound of a new order. The installation setting ORDER_SOUND chooses:
// empty plays the chime built into the program, "off" plays nothing, any
// other value names a sound file (WAV) to play instead.
class OrderSound : public QObject {
    Q_OBJECT
  public:
    explicit OrderSound(const std::string& setting, QObject* parent = nullptr);
    ~OrderSound() override;

    // Plays the sound once (again from the start when it is still playing).
    void play();

    bool enabled() const { return !source_.isEmpty(); }
    QUrl source() const { return source_; }
    // Sounds started so far.
    int plays() const { return plays_; }

    static constexpr const char* kBuiltIn = "qrc:/sounds/new_order.wav";

    // Tests: while set, play() hands its source to the recorder instead of
    // the audio device.
    using Recorder = std::function<void(const QUrl& source)>;
    static void set_recorder(Recorder recorder);

  signals:
    // The sound ended, or could not be played (the reason on standard error).
    void finished();

  private:
    QUrl source_;
    os::SoundPlayer* player_ = nullptr;
    int plays_ = 0;
};
