#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

// The shared look of edit controls and the shared pictures.
class TdmStyleManager : public QObject
{
    Q_OBJECT
public:
    // Pictures of the shared 16 x 16 list.
    static constexpr int ImageCount = 37;

    explicit TdmStyleManager(QObject *parent = nullptr);

    // The picture at index (0 .. ImageCount - 1) of the shared list; a null
    // icon for any other index. The command module takes its pictures from
    // here before this module exists, so the list is not tied to an instance.
    static QIcon Image(int index);
    // The freedesktop name behind an index (empty outside the list).
    static QString ImageName(int index);

    // The 37 pictures, index -> icon.
    QList<QIcon> ImageList16x16;
};

inline TdmStyleManager *dmStyleManager = nullptr;
