#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>

#include "board/board_globals.h"
#include "board/colorobject.h"
#include "board/font_class.h"
#include "board_fixture.h"

namespace {

using boardtest::app;

struct Named {
    std::size_t index;
    COLOROBJECT::Entry entry;
    int r, g, b;
};

// Index and exact value of every entry the board and the dialogs draw with.
const Named kNamed[] = {
    {0, COLOROBJECT::AliceBlue, 240, 248, 255},
    {10, COLOROBJECT::Bistre, 64, 43, 31},
    {12, COLOROBJECT::Black, 0, 0, 0},
    {19, COLOROBJECT::BrightGreen, 102, 255, 0},
    {32, COLOROBJECT::Cardinal, 196, 30, 58},
    {50, COLOROBJECT::Crimson, 220, 20, 60},
    {90, COLOROBJECT::DodgerBlue, 30, 144, 255},
    {96, COLOROBJECT::PaleIvory, 250, 250, 240},
    {108, COLOROBJECT::GrayTeaGreen, 202, 218, 186},
    {119, COLOROBJECT::Jade, 0, 168, 107},
    {120, COLOROBJECT::Khaki, 240, 230, 140},
    {140, COLOROBJECT::LightSteelBlue, 176, 196, 222},
    {144, COLOROBJECT::VividLime, 50, 255, 50},
    {226, COLOROBJECT::SeaGreen, 46, 139, 87},
    {231, COLOROBJECT::Silver, 192, 192, 192},
    {253, COLOROBJECT::VioletEggplant, 153, 17, 153},
    {256, COLOROBJECT::White, 255, 255, 255},
    {259, COLOROBJECT::Yellow, 255, 255, 0},
};

TEST(Palette, NamedEntriesSitAtTheirIndexWithExactValues) {
    const COLOROBJECT c;
    for (const Named& n : kNamed) {
        SCOPED_TRACE(n.index);
        EXPECT_EQ(static_cast<std::size_t>(n.entry), n.index);
        // Red in the low byte, then green, then blue, high byte 0.
        EXPECT_EQ(c[n.index], static_cast<std::uint32_t>(n.r | n.g << 8 | n.b << 16));
        EXPECT_EQ(c.color(n.entry), QColor(n.r, n.g, n.b));
    }
    EXPECT_EQ(COLOROBJECT::kEntries, 270u);
    EXPECT_THROW(c[270], std::out_of_range);
}

TEST(Palette, EveryInstanceHoldsTheSameValues) {
    const COLOROBJECT a;
    for (std::size_t i = 0; i < COLOROBJECT::kEntries; ++i) {
        EXPECT_EQ(a[i], colors[i]) << i;
        EXPECT_EQ(a[i], paintObj.colorObj[i]) << i;
    }
}

// The fonts resolve to the metric stand-ins, never to a face of another width class.
TEST(Fonts, ResolveToCarlitoAndOpenSansAtWeightBlack) {
    app();
    FONT_CLASS f;
    f.init();
    EXPECT_TRUE(f.problems().empty()) << f.problems().front();
    const QString calibri = QFontInfo(f.fntCalibri15.font).family();
    EXPECT_TRUE(calibri == QStringLiteral("Carlito") || calibri == QStringLiteral("Calibri"))
        << calibri.toStdString();
    for (const BoardFont* s : {&f.fntSegoe12, &f.fntSegoe14, &f.fntSegoe16, &f.fntSegoe18}) {
        const QString face = QFontInfo(s->font).family();
        EXPECT_TRUE(face == QStringLiteral("Open Sans") || face == QStringLiteral("Segoe UI"))
            << face.toStdString();
        EXPECT_EQ(s->font.weight(), QFont::Black);
        // The face actually drawn with is its heaviest cut, not a synthetic one.
        EXPECT_GE(QRawFont::fromFont(s->font).weight(), QFont::ExtraBold);
    }
    EXPECT_GE(QRawFont::fromFont(f.fntCalibri15.font).weight(), QFont::Bold);
}

// Heights are cell heights (ascent plus descent), as a positive height is for
// the workstation's font mapper: Calibri's cell is 2500/2048 of its em.
TEST(Fonts, HeightIsTheCellHeightNotTheEm) {
    app();
    FONT_CLASS f;
    f.init();
    EXPECT_EQ(f.fntCalibri15.font.pixelSize(), 12);  // 15 * 2048 / 2500 = 12.3
    EXPECT_EQ(f.fntCalibri15.cellAscent, 12);        // 1950/2048 of 12.3
    EXPECT_EQ(f.fntSegoe12.cellHeight, 12);
    EXPECT_EQ(f.fntSegoe18.cellHeight, 18);
    // So Calibri's digits come out about 6 pixels wide, which the cards'
    // right alignment counts on.
    const double digit = QFontMetricsF(f.fntCalibri15.font).horizontalAdvance(QLatin1Char('0'));
    EXPECT_NEAR(digit, 6.0, 0.5);
}

TEST(Fonts, EveryInstanceHasTheSameFonts) {
    app();
    init_board_globals();
    FONT_CLASS f;
    f.init();
    EXPECT_EQ(f.fntCalibri15.font, fontsObj.fntCalibri15.font);
    EXPECT_EQ(f.fntSegoe14.font, paintObj.fontObj.fntSegoe14.font);
    EXPECT_EQ(f.fntSegoe18.cellAscent, fontsObj.fntSegoe18.cellAscent);
}

TEST(Fonts, AMissingFaceIsSaidNotSwallowed) {
    app();
    BoardFont missing = FONT_CLASS::make({QStringLiteral("No Such Face Qx")}, 14);
    const std::string p = FONT_CLASS::check_face(missing.font, missing.faces, "fntSegoe14");
    ASSERT_FALSE(p.empty());
    EXPECT_NE(p.find("fntSegoe14"), std::string::npos);
    EXPECT_NE(p.find("No Such Face Qx"), std::string::npos);
    EXPECT_NE(p.find("fonts-open-sans"), std::string::npos);
}

// Every Turkish letter has a glyph of its own in each board face.
TEST(Fonts, EveryFaceHoldsTheTurkishLetters) {
    app();
    FONT_CLASS f;
    f.init();
    const QString letters = QStringLiteral("çğıöşüÇĞİÖŞÜâîû");
    for (const BoardFont* b : {&f.fntCalibri15, &f.fntSegoe12, &f.fntSegoe14}) {
        const QRawFont raw = QRawFont::fromFont(b->font);
        for (QChar c : letters) EXPECT_TRUE(raw.supportsCharacter(c)) << QString(c).toStdString();
    }
}

}  // namespace
