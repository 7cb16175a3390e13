#pragma once

#include <QFont>
#include <QStringList>
#include <string>
#include <vector>

// One font of the set, with where its text's top edge sits above the
// baseline: texts are placed by the top-left corner of their cell.
struct BoardFont {
    QFont font;
    int cellAscent = 0;  // pixels from the cell's top to the baseline
    int cellHeight = 0;  // the height asked for: ascent plus descent of the cell
    QStringList faces;   // the face asked for first, then its free stand-in
};

// The fixed font set of the board and the dialogs. Heights are cell heights
// in pixels (ascent plus descent, as a positive height means to the
// workstation's font mapper), weight 900. Calibri is drawn with Carlito, which
// has the same advance widths; Segoe UI with Open Sans, the nearest free face
// in shape and width (same humanist design and proportions; its heaviest cut,
// ExtraBold, stands in for Segoe UI Black).
class FONT_CLASS {
  public:
    BoardFont fntCalibri15;
    BoardFont fntSegoe12;
    BoardFont fntSegoe14;
    BoardFont fntSegoe16;
    BoardFont fntSegoe18;

    // Creates the fonts; needs the GUI application. Runs once, later calls do nothing.
    void init();
    bool ready() const { return ready_; }

    // One line per font that resolved to a face outside its list: such a
    // face has other widths, so texts would overrun their places.
    std::vector<std::string> problems() const;

    // Empty when `font` resolves to one of `faces`, otherwise what went wrong.
    static std::string check_face(const QFont& font, const QStringList& faces, const char* name);

    static BoardFont make(const QStringList& faces, int cellHeight);

  private:
    bool ready_ = false;
};
