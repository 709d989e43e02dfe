#pragma once

#include <QWidget>

namespace kv {

class SectionGrid;
class SectionModel;

// The footer line under a grid ("Итого" and the column sums), lined up with its columns.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    FooterBar(SectionGrid *grid, SectionModel *model, QWidget *parent = nullptr);
    QString text(int column) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SectionGrid *m_grid;
    SectionModel *m_model;
};

}  // namespace kv
