/*
 * Builds the dialogs' template font: an 11-pixel normal weight, drawn with the first of the listed
 * families the machine has.
 */
#include "dialogs/dialog_units.h"

#include <QStringList>

namespace dialogs {

QFont template_font() {
    QFont f;
    f.setFamilies({QStringLiteral("MS Shell Dlg 2"), QStringLiteral("Tahoma"),
                   QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Nimbus Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(11);
    f.setWeight(QFont::Normal);
    return f;
}

}  // namespace dialogs
