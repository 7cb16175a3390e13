#include "os/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace os {

void add_bundled_fonts() {
    // Added whatever the system has: the board lists Calibri and Segoe UI
    // before their stand-ins, so a workstation that has them draws with them.
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    const QStringList files =
        folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files);
    for (const QString& file : files) QFontDatabase::addApplicationFont(folder.filePath(file));
}

}  // namespace os
