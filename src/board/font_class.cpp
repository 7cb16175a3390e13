/*
 * Builds the board's fonts so that each cell, ascent plus descent, is exactly the pixel height
 * asked for. It uses the face's own win metrics when its OS/2 table has them and Qt's metrics
 * otherwise, then reports any font that resolved to a face outside its list.
 */
#include "board/font_class.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QtEndian>
#include <cmath>

namespace {

// Each list holds the preferred face and then the free face with matching widths; setFamilies has
// Qt try them in that order.
const QStringList kCalibri = {QStringLiteral("Calibri"), QStringLiteral("Carlito")};
const QStringList kSegoe = {QStringLiteral("Segoe UI"), QStringLiteral("Open Sans")};

// The face's cell (win ascent and descent) as parts of its em, from its
// OS/2 table; the font mapper sizes a positive height by exactly these.
bool cell_of_face(const QFont& font, double& ascent, double& descent) {
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const double upm = raw.unitsPerEm();
    // Reading both 16-bit fields at offsets 74 and 76 needs 78 bytes; a shorter table or a font
    // without units per em falls back to Qt's metrics.
    if (os2.size() < 78 || upm <= 0)
        return false;
    const auto* p = reinterpret_cast<const uchar*>(os2.constData());
    ascent = qFromBigEndian<quint16>(p + 74) / upm;
    descent = qFromBigEndian<quint16>(p + 76) / upm;
    return ascent + descent > 0;
}

}  // namespace

BoardFont FONT_CLASS::make(const QStringList& faces, int cellHeight) {
    BoardFont f;
    f.faces = faces;
    f.cellHeight = cellHeight;
    f.font.setFamilies(faces);
    f.font.setWeight(QFont::Black);
    f.font.setItalic(false);
    f.font.setUnderline(false);
    f.font.setStrikeOut(false);
    f.font.setStyleStrategy(QFont::PreferAntialias);
    // Measuring at 100 pixels first makes the fallback metrics divided by 100 parts of the em.
    f.font.setPixelSize(100);
    double ascent = 0, descent = 0;
    if (!cell_of_face(f.font, ascent, descent)) {
        const QFontMetricsF m(f.font);
        ascent = m.ascent() / 100.0;
        descent = m.descent() / 100.0;
    }
    // Example: a face whose cell is 0.95 em above and 0.25 below gives 15 / 1.2 = 12.5, so the
    // pixel size becomes 13 and cellAscent lround(11.875) = 12. A zero size is raised to 1.
    const double em = cellHeight / (ascent + descent);
    f.font.setPixelSize(std::max(1, static_cast<int>(std::lround(em))));
    f.cellAscent = static_cast<int>(std::lround(ascent * em));
    return f;
}

// Later calls return at once, so fonts already handed out are not rebuilt.
void FONT_CLASS::init() {
    if (ready_)
        return;
    fntCalibri15 = make(kCalibri, 15);
    fntSegoe12 = make(kSegoe, 12);
    fntSegoe14 = make(kSegoe, 14);
    fntSegoe16 = make(kSegoe, 16);
    fntSegoe18 = make(kSegoe, 18);
    ready_ = true;
}

// QFontInfo reports the face actually resolved, and a case-insensitive match with any listed face
// is enough.
std::string FONT_CLASS::check_face(const QFont& font, const QStringList& faces, const char* name) {
    const QString got = QFontInfo(font).family();
    for (const QString& f : faces)
        if (got.compare(f, Qt::CaseInsensitive) == 0)
            return {};
    return std::string(name) + ": none of \"" + faces.join(QStringLiteral("\", \"")).toStdString() +
           "\" is installed; the board would draw with \"" + got.toStdString() +
           "\", whose widths differ (install fonts-crosextra-carlito and fonts-open-sans)";
}

std::vector<std::string> FONT_CLASS::problems() const {
    std::vector<std::string> out;
    const std::pair<const BoardFont*, const char*> fonts[] = {
        {&fntCalibri15, "fntCalibri15"}, {&fntSegoe12, "fntSegoe12"}, {&fntSegoe14, "fntSegoe14"},
        {&fntSegoe16, "fntSegoe16"},     {&fntSegoe18, "fntSegoe18"},
    };
    for (const auto& [f, name] : fonts) {
        std::string p = check_face(f->font, f->faces, name);
        if (!p.empty())
            out.push_back(std::move(p));
    }
    return out;
}
