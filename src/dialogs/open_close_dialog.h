#pragma once

#include <QDialog>

#include "board/colorobject.h"
#include "board/font_class.h"

class HTTP_ENGINE;
class QLabel;
class QPushButton;

namespace dialogs {

class OwnerDrawnButton;

// The store open/close dialog: the store the board handed to the engine's
// dialogRest, with "Açık" and "Kapalı" sending the open and close requests
// through that engine. It stays open after either, so both can be pressed
// again; the square on the board changes once the worker reads the store's
// new state.
class OpenCloseDialog : public QDialog {
    Q_OBJECT
  public:
    enum Id { Kapat = 1, Cancel = 2, StoreName = 1000, Acik = 1001, Kapali = 1002 };

    OpenCloseDialog(HTTP_ENGINE& engine, const FONT_CLASS& fonts, const COLOROBJECT& palette,
                    QWidget* parent = nullptr);

    // The control with a template id (as the template numbers them).
    QWidget* item(int id) const;
    // True while a request of this dialog is under way.
    bool busy() const { return busy_; }

  signals:
    // A request ended and the buttons are usable again.
    void request_done();

  public slots:
    void reject() override;

  private:
    void send(bool open);
    void set_busy(bool busy);

    HTTP_ENGINE& engine_;
    QLabel* name_ = nullptr;
    OwnerDrawnButton* open_ = nullptr;
    OwnerDrawnButton* close_ = nullptr;
    QPushButton* kapat_ = nullptr;
    bool busy_ = false;
};

// Opens the dialog modally over `owner` for httpEngineACKAPA's dialogRest;
// returns the id it was closed with.
int DIALOG_AC_KAPAT(QWidget* owner);

}  // namespace dialogs
