#ifndef QPROCCESSLABEL_H
#define QPROCCESSLABEL_H

#include <QLabel>
#include <QStringList>

// Small frameless wait window whose text ends in animated dots.
class QProccessLabel : public QLabel
{
    Q_OBJECT

public:
    explicit QProccessLabel(QWidget *parent = nullptr);

    // The text as painted: split into lines, "..." appended when it does not
    // end in dots, the last `blanks` trailing dots turned into spaces.
    // `dots` receives the number of trailing dots.
    static QStringList paintLines(const QString &text, int blanks, int *dots = nullptr);

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

#endif // QPROCCESSLABEL_H
