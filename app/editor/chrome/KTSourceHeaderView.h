#pragma once

// The bar behind the editor's title and buttons: a dark vertical gradient closed by a black and
// a grey line along its bottom edge. Its colours are fixed; they do not follow the theme.

#include <QWidget>

class KTSourceHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit KTSourceHeaderView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *e) override;
};
