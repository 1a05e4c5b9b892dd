#pragma once

// The body of a dialog's list: a centred spinner while it loads, a centred text (the failure's
// text or the empty list's sentence), or the rows.

#include <QString>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace orvane {

class ListStateStack : public QWidget {
    Q_OBJECT
public:
    // `rows` becomes a child of the stack.
    explicit ListStateStack(QWidget* rows, QWidget* parent = nullptr);
    void showLoading();
    void showText(const QString& text);
    void showRows();
    bool isLoading() const;
    bool showsRows() const;
    QString text() const;  // the centred text while shown, else ""

private:
    QStackedLayout* stack_;
    QWidget* spinner_;
    QLabel* message_;
    QWidget* rows_;
};

}  // namespace orvane
