#pragma once

// Text that comes from the server or from other people (names, remarks, signatures,
// announcements, error messages) is shown as written: never read as markup, never as a
// shortcut mark. Every widget that shows such text is made or filled through these.

#include <QLabel>
#include <QString>

class QWidget;

// A label that shows `text` literally, whatever it looks like.
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);
// Makes an existing label show its text literally; returns it.
QLabel* makePlain(QLabel* label);

// A tooltip that shows `text` literally. Qt reads every tooltip that looks like markup as rich
// text, so the text goes in escaped, as rich text of its own, keeping its line breaks. ""
// stays "" (no tooltip).
QString plainToolTip(const QString& text);

// Text for a button or a menu entry: '&' doubled, so it shows instead of marking a shortcut.
QString plainActionText(const QString& text);

// A plain label that shows its text on one line, cut with an ellipsis to the width it has,
// again at every resize and font change; the whole text is its tooltip once cut.
class AppElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit AppElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    // Wide enough for the whole text, yet the layout may shrink it to nothing.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
};
