#pragma once

#include <QWidget>

class QListWidget;
class QScreen;
class DBGrid;

// "Выбор столбцов": a small tool window that never takes the focus, so the
// grid keeps it (and does not count as left) while columns are switched.
class DBGridChooser : public QWidget
{
public:
    explicit DBGridChooser(DBGrid *grid);

    // The list follows the grid's columns and their visibility.
    void sync();
    // Moved (and if need be shrunk) to lie wholly on the screen's available area.
    void placeOn(const QScreen *screen);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    DBGrid *FGrid;
    QListWidget *FList;
    bool FFilling = false;
};
