#pragma once

// Text that comes from the server or from other people (names, remarks, signatures,
// announcements, error messages) is shown as written: never read as markup, never as a
// shortcut mark. Every widget that shows such text is made or filled through these.

#include <QLabel>
#include <QString>
#include <QStringView>

class QFontMetrics;
class QFontMetricsF;

class QWidget;

// A label that shows `text` literally, whatever it looks like.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
// Makes an existing label show its text literally; returns it.
QLabel* makePlain(QLabel* label);

// A tooltip that shows `text` literally. Qt reads every tooltip that looks like markup as rich
// text, so the text goes in escaped, as rich text of its own, keeping its line breaks. ""
// stays "" (no tooltip). Cut as shownBlock first.
QString plainToolTip(const QString& text);

// Text for a button or a menu entry: '&' doubled, so it shows instead of marking a shortcut.
QString plainActionText(const QString& text);

// How much of a server text its place is given. A word-wrapped label lays out all it holds (a
// 1 MB signature held the UI thread for minutes) and a one-line label asks for the width of all
// of it, so every server text is cut to what its place can show before it reaches a label.
// One line of a label is never wider than this many characters of the narrowest glyphs.
inline constexpr qsizetype kShownLineChars = 400;
// A text a place shows in full, wrapping (notices, comments, descriptions): enough to read, short
// enough to lay out at once.
inline constexpr int kShownBlockLines = 50;
inline constexpr qsizetype kShownBlockChars = 2000;

// `text` cut to at most `lines` lines (each line break starts one) and `lines` ×
// kShownLineChars characters (kShownBlockChars at most), "…" included where it was cut; a
// surrogate pair stays whole.
// A text that fits comes back unchanged.
QString shownLines(const QString& text, int lines = 1);
// `text` as one line: line breaks become spaces, then cut as above.
QString shownLine(const QString& text);
// `text` cut for a place that wraps it in full: kShownBlockLines lines, kShownBlockChars characters.
QString shownBlock(const QString& text);

// ---- One line elided to a width (painted rows and labels) ----
// QFontMetrics::elidedText shapes every character it is given, on every call: a painted row
// holding a 1 MB name spent a second per repaint there. Every elision of a text that may come
// from elsewhere goes through elidedShownLine, which first keeps only what `width` pixels can
// ever show.
//
// How many characters a line `width` pixels wide can show at most (never fewer than
// kShownLineChars): no glyph that advances is narrower than a pixel.
qsizetype shownLineChars(int width);
// `text` as one line (line breaks and Qt's length-variant mark become spaces) holding no more
// than shownLineChars(width) characters, "…" where it was cut: at its end for Qt::ElideRight,
// its start for Qt::ElideLeft, its middle for Qt::ElideMiddle. A surrogate pair stays whole.
// Only the part kept is copied.
QString shownLineFor(QStringView text, int width, Qt::TextElideMode mode = Qt::ElideRight);
// shownLineFor(text, width, mode) elided with `metrics` to `width`.
QString elidedShownLine(const QFontMetrics& metrics, QStringView text, Qt::TextElideMode mode, int width);
QString elidedShownLine(const QFontMetricsF& metrics, QStringView text, Qt::TextElideMode mode, qreal width);
// `text` cut to what `lines` wrapped lines `width` pixels wide can show at most (line breaks
// kept), "…" where it was cut; for painters that lay out a few lines themselves.
QString shownLinesFor(QStringView text, int lines, int width);
// ---- end of one-line elision ----

// A plain label that shows its text on one line, or on at most `maxLines` lines wrapped at its
// width, cut with an ellipsis to the room it has, again at every resize and font change; the
// whole text is its tooltip once cut. The text is first cut to what those lines can hold
// (shownLines), and the label never asks for more than kMaxHintWidth.
class AppElidedLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMaxHintWidth = 640;
    explicit AppElidedLabel(const QString& text = {}, QWidget* parent = nullptr, int maxLines = 1);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    int maxLines() const { return maxLines_; }

    // Wide enough for the whole text up to kMaxHintWidth, yet the layout may shrink it to nothing.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return maxLines_ > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();
    // The lines `full_` takes at `width`, at most maxLines_, the last one elided when cut.
    QStringList wrapped(int width) const;
    int extraWidth() const;
    int extraHeight() const;

    int maxLines_ = 1;
    QString full_;
};
