#pragma once

#include <QPlainTextEdit>
#include <QString>

// A text a place shows in full (an announcement, a form value, a reply, release notes): plain,
// read-only, selectable, and readable to its last character however long it is. It is as tall
// as its text at its width up to `maxLines` lines, then scrolls inside. Only the lines in sight are laid out, and a paragraph longer than
// kFullTextPieceChars is laid out in pieces of that size (a piece breaks its line where a word
// ends when it can), so no single layout costs more than a fraction of a frame; copying gives
// the text back as written.
class AppFullText : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kFullTextPieceChars = 2000;
    static constexpr int kDefaultLines = 16;

    explicit AppFullText(const QString& text = {}, QWidget* parent = nullptr, int maxLines = kDefaultLines);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    int maxLines() const { return maxLines_; }
    // The width the text's longest line asks for, up to `cap`; for a place that hugs its text.
    int naturalWidth(int cap) const;
    // The height of `maxLines` lines and the margins: the most this asks for.
    int cappedHeight() const;
    // Room around the text, inside the view (its scroll bar stays at the edge).
    void setTextMargins(const QMargins& margins);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* event) override;

private:
    int extraWidth() const;
    int extraHeight() const;

    QString full_;
    int maxLines_;
    mutable int measuredWidth_ = -1;
    mutable QMargins measuredMargins_;
    mutable int measuredHeight_ = 0;
};
