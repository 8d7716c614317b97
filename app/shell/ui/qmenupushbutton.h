#ifndef QMENUPUSHBUTTON_H
#define QMENUPUSHBUTTON_H

#include <QPushButton>

class QMenu;

// A push button with a menu: a press on the main part triggers the menu's default
// action, a press on the arrow part (or a right press) opens the menu.
class QMenuPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QMenuPushButton(QWidget *parent = nullptr);
    explicit QMenuPushButton(const QString &text, QWidget *parent = nullptr);
    QMenuPushButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);
    ~QMenuPushButton() override;

    void setMenu(QMenu *menu);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

#endif // QMENUPUSHBUTTON_H
