// What the dialogs look like without a database: their geometry in dialog
// units, the owner-drawn buttons, the status-button table and the product list.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTreeWidget>

#include "board/board_globals.h"
#include "dialog_app.h"
#include "dialogs/dialog_units.h"
#include "dialogs/order_details_dialog.h"
#include "dialogs/owner_drawn_button.h"
#include "os/message_box.h"

namespace {

using namespace dialogs;

TEST(DialogUnits, QuarterAndEighthOfTheBaseUnitsRoundedHalfAway) {
    struct Case {
        int du, x, y;
    } cases[] = {
        {0, 0, 0},       {1, 2, 2},       {2, 3, 3},       {3, 5, 5},       {7, 11, 11},
        {8, 12, 13},     {13, 20, 21},    {186, 279, 302}, {320, 480, 520}, {359, 539, 583},
        {467, 701, 759}, {453, 680, 736}, {-1, -2, -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(du_x(c.du), c.x) << c.du;
        EXPECT_EQ(du_y(c.du), c.y) << c.du;
    }
    EXPECT_EQ(du_size(320, 186), QSize(480, 302));
    EXPECT_EQ(du_size(467, 359), QSize(701, 583));
    EXPECT_EQ(du_rect(7, 152, 453, 202), QRect(11, 247, 680, 328));
}

struct Drawn {
    QImage img;
    QRect r;
};

Drawn draw(const QString& label, const BoardFont& font, bool pressed, QSize size = {141, 47}) {
    Drawn d{QImage(size.width() + 20, size.height() + 20, QImage::Format_RGB32),
            QRect(QPoint(10, 10), size)};
    d.img.fill(Qt::magenta);
    QPainter p(&d.img);
    OwnerDrawnButton::draw(p, d.r, label, font, QColor(64, 43, 31), QColor(50, 255, 50), pressed);
    return d;
}

// Columns [first, last] holding the text colour inside the button.
std::pair<int, int> ink(const Drawn& d, QColor bg) {
    int first = -1, last = -1;
    for (int x = d.r.left() + 2; x <= d.r.right() - 2; ++x)
        for (int y = d.r.top() + 2; y <= d.r.bottom() - 2; ++y)
            if (d.img.pixelColor(x, y) != bg) {
                if (first < 0)
                    first = x;
                last = x;
            }
    return {first, last};
}

TEST(OwnerDrawnButton, FillsTheItemAndRaisesOrSinksItsBorder) {
    dialogtest::app();
    const BoardFont& f = paintObj.fontObj.fntSegoe18;
    const Drawn up = draw(QStringLiteral("Açık"), f, false);
    const Drawn down = draw(QStringLiteral("Açık"), f, true);
    const QRect& r = up.r;
    // Nothing outside the item; the background everywhere the label is not.
    EXPECT_EQ(up.img.pixelColor(r.left() - 1, r.top() - 1), QColor(Qt::magenta));
    EXPECT_EQ(up.img.pixelColor(r.right() + 1, r.bottom() + 1), QColor(Qt::magenta));
    EXPECT_EQ(up.img.pixelColor(r.left() + 3, r.top() + 3), QColor(50, 255, 50));
    // Raised: light then highlight on top and left, dark shadow then shadow bottom and right.
    EXPECT_EQ(up.img.pixelColor(r.left(), r.top() + 10), kEdgeLight);
    EXPECT_EQ(up.img.pixelColor(r.left() + 1, r.top() + 10), kEdgeHighlight);
    EXPECT_EQ(up.img.pixelColor(r.left() + 10, r.top()), kEdgeLight);
    EXPECT_EQ(up.img.pixelColor(r.right(), r.top() + 10), kEdgeDarkShadow);
    EXPECT_EQ(up.img.pixelColor(r.right() - 1, r.top() + 10), kEdgeShadow);
    EXPECT_EQ(up.img.pixelColor(r.left() + 10, r.bottom()), kEdgeDarkShadow);
    // Sunken: the other way round.
    EXPECT_EQ(down.img.pixelColor(r.left(), r.top() + 10), kEdgeShadow);
    EXPECT_EQ(down.img.pixelColor(r.left() + 1, r.top() + 10), kEdgeDarkShadow);
    EXPECT_EQ(down.img.pixelColor(r.right(), r.top() + 10), kEdgeHighlight);
    EXPECT_EQ(down.img.pixelColor(r.right() - 1, r.top() + 10), kEdgeLight);
    // The label is the same whether pressed or not.
    EXPECT_EQ(up.img.copy(r.adjusted(2, 2, -2, -2)), down.img.copy(r.adjusted(2, 2, -2, -2)));
}

// The label starts at (item width - label width) / 2 and its cell at
// (item height - cell height) / 2, integer halves.
TEST(OwnerDrawnButton, CentresTheLabelByItsMeasuredExtent) {
    dialogtest::app();
    const BoardFont& f = paintObj.fontObj.fntSegoe18;
    for (const QString& label : {QStringLiteral("Açık"), QStringLiteral("Kapalı")}) {
        for (QSize size : {QSize(141, 47), QSize(132, 47), QSize(40, 20)}) {
            const Drawn d = draw(label, f, false, size);
            const int width = QFontMetrics(f.font).horizontalAdvance(label);
            const int x = d.r.left() + (size.width() - width) / 2;
            const auto [first, last] = ink(d, QColor(50, 255, 50));
            ASSERT_GE(first, 0) << label.toStdString();
            if (width < size.width() - 4) {
                // Glyphs sit within their advances, give or take a side bearing.
                EXPECT_NEAR(first, x, 3) << label.toStdString() << " " << size.width();
                EXPECT_NEAR(last, x + width, 3) << label.toStdString() << " " << size.width();
            } else {
                // Too wide: clipped to the item, the border still drawn.
                EXPECT_EQ(d.img.pixelColor(d.r.left(), d.r.top() + 5), kEdgeLight);
            }
        }
    }
}

TEST(StatusButtons, ShownPerStatusOnTheBoard) {
    using V = std::array<bool, 4>;
    const V all{true, true, true, true}, none{false, false, false, false};
    const std::pair<int, V> cases[] = {
        {1025, all},
        {1030, all},
        {1050, {false, true, true, true}},
        {1075, {false, false, true, true}},
        {1000, none},
        {1100, none},
        {1110, none},
        {1225, none},
        {0, none},
        {1049, none},
        {-1, none},
    };
    for (const auto& [status, shown] : cases)
        EXPECT_EQ(visible_status_buttons(status), shown) << status;
}

PELMORA_STOK line(const char16_t* name, int adet, float qua, float prc, float tutar) {
    PELMORA_STOK l;
    l.wStname = name;
    l.adet = adet;
    l.qua = qua;
    l.sellp1 = prc;
    l.tutar = tutar;
    return l;
}

TEST(ProductList, EachLineGoesOnTopSoTheLastIsListedFirst) {
    dialogtest::app();
    QTreeWidget list;
    list.setColumnCount(6);
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("old")}));
    ORDER_CLASS order;
    order.VcItems = {line(u"Adana Kebap", 1, 1, 180, 180), line(u"Mercimek Çorbası", 2, 2, 45, 90),
                     line(u"", 1, 1.5f, 62.5f, 93.75f)};
    order.VcItemDetails.resize(4);  // option lines are not listed
    EXPECT_EQ(LOAD_INTO_LIST_CONTROL(&list, order), 0);
    ASSERT_EQ(list.topLevelItemCount(), 3);
    const QStringList rows[] = {
        dialogtest::texts({"3", "", "1", "1.50", "62.50", "93.75"}),
        dialogtest::texts({"2", "Mercimek Çorbası", "2", "2.00", "45.00", "90.00"}),
        dialogtest::texts({"1", "Adana Kebap", "1", "1.00", "180.00", "180.00"}),
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(list.topLevelItem(r)->text(c), rows[r][c]) << r << "," << c;
    EXPECT_EQ(list.font(), fontsObj.fntCalibri15.font);
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    // Loading again replaces the rows.
    order.VcItems.pop_back();
    LOAD_INTO_LIST_CONTROL(&list, order);
    EXPECT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("2"));
}

}  // namespace

namespace {

// With no screen to ask on, a question is answered No: nothing irreversible
// happens unattended. Other boxes are answered OK as before.
TEST(QuestionBox, WithoutAScreenTheAnswerIsNo) {
    EXPECT_EQ(os::write_box_to_stderr(nullptr, "Sipariş iptal edilsin mi?", "SİPARİŞ DETAY",
                                      os::kMbYesNo | os::kMbIconQuestion),
              os::kIdNo);
    EXPECT_EQ(os::write_box_to_stderr(nullptr, "t", "c", os::kMbIconExclamation), os::kIdOk);
}

}  // namespace
