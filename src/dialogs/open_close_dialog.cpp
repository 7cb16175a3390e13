/*
 * Builds the store open/close dialog at fixed template-unit geometry and sends its requests
 * through the engine's EngineQueue. Each control is named after its template id, so item can find
 * it with findChild. send disables both buttons and runs the request on the queue's thread with a
 * copy of dialogRest. The hand-back on the window thread enables the buttons again and emits
 * request_done. DIALOG_AC_KAPAT runs the dialog modally and returns its result.
 */
#include "dialogs/open_close_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/engine.h"
#include "app/globals.h"
#include "board/board_globals.h"
#include "dialogs/dialog_units.h"
#include "dialogs/engine_queue.h"
#include "dialogs/owner_drawn_button.h"
#include "dialogs/wide_text.h"

namespace dialogs {

OpenCloseDialog::OpenCloseDialog(HTTP_ENGINE& engine, const FONT_CLASS& fonts,
                                 const COLOROBJECT& palette, QWidget* parent)
    : QDialog(parent), engine_(engine) {
    setWindowTitle(QStringLiteral("OPEN_CLOES_REST"));
    setFont(template_font());
    // 320 x 186 units become 480 x 302 pixels (186 x 13 / 8 = 302.25, rounded to 302).
    setFixedSize(du_size(320, 186));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);

    kapat_ = new QPushButton(QStringLiteral("Kapat"), this);
    kapat_->setObjectName(QString::number(Kapat));
    // Traced through du_rect: x 381, y 267 (266.5 rounded away from zero), width 89 (88.5), height
    // 29.
    kapat_->setGeometry(du_rect(254, 164, 59, 18));
    kapat_->setDefault(true);
    // exec then returns 1.
    connect(kapat_, &QPushButton::clicked, this, [this] { done(Kapat); });

    name_ = new QLabel(this);
    name_->setObjectName(QString::number(StoreName));
    name_->setGeometry(du_rect(7, 36, 306, 13));
    name_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setFont(fonts.fntSegoe18.font);
    name_->setText(wide(engine_.dialogRest.restName, 254));

    open_ = new OwnerDrawnButton(QStringLiteral("Açık"), palette.color(COLOROBJECT::Bistre),
                                 palette.color(COLOROBJECT::VividLime), this);
    open_->setObjectName(QString::number(Acik));
    open_->setGeometry(du_rect(51, 86, 94, 29));
    open_->set_label_font(fonts.fntSegoe18);
    connect(open_, &QAbstractButton::clicked, this, [this] { send(true); });

    close_ = new OwnerDrawnButton(QStringLiteral("Kapalı"), palette.color(COLOROBJECT::AliceBlue),
                                  palette.color(COLOROBJECT::Cardinal), this);
    close_->setObjectName(QString::number(Kapali));
    close_->setGeometry(du_rect(162, 86, 88, 29));
    close_->set_label_font(fonts.fntSegoe18);
    connect(close_, &QAbstractButton::clicked, this, [this] { send(false); });
}

QWidget* OpenCloseDialog::item(int id) const {
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Escape and the title-bar close button end the dialog with 2 rather than QDialog's 0.
void OpenCloseDialog::reject() {
    done(Cancel);
}

void OpenCloseDialog::set_busy(bool busy) {
    busy_ = busy;
    open_->setEnabled(!busy);
    close_->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void OpenCloseDialog::send(bool open) {
    // Presses while a request is under way are ignored, so at most one request per dialog is
    // queued.
    if (busy_)
        return;
    set_busy(true);
    // The request works on its own copy: the board may hand the engine
    // another store while this one is still being sent.
    HTTP_ENGINE& engine = engine_;
    // The copy is taken on the window thread, before the queue's thread can run.
    RESTAURANT store = engine_.dialogRest;
    EngineQueue::of(engine_).run(
        this,
        [&engine, store, open]() mutable {
            if (open)
                engine.OPEN_REST(store);
            else
                engine.CLOSE_REST(store);
            // The square changes colour once the worker has read the new state.
            if (engine.hWindow)
                engine.hWindow->request_repaint(true);
        },
        [this] {
            // The queue runs this only while the dialog still exists, because the dialog was
            // passed as the owner.
            set_busy(false);
            emit request_done();
        });
}

int DIALOG_AC_KAPAT(QWidget* owner) {
    // Uses the shared engine, fonts and colours, so every open of the dialog goes through the same
    // queue.
    OpenCloseDialog dialog(httpEngineACKAPA, paintObj.fontObj, colors, owner);
    return dialog.exec();
}

}  // namespace dialogs
