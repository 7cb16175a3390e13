#pragma once

#include <QObject>
#include <QUrl>

class QSoundEffect;

// Plays one sound (a WAV file or a resource of the program), once per call:
// Qt Multimedia here, the system's own PlaySound on Windows, where the
// program does without Qt Multimedia.
namespace os {

class SoundPlayer : public QObject {
    Q_OBJECT
  public:
    // Opens no audio device until the first play().
    explicit SoundPlayer(const QUrl& source, QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Plays the sound from the start, ending one still playing.
    void play();

  signals:
    // The sound ended, or could not be played (the reason on standard error).
    void finished();

  private:
    QUrl source_;
    QSoundEffect* effect_ = nullptr;  // Qt Multimedia only
    int generation_ = 0;              // PlaySound only: the sound now playing
};

}  // namespace os
