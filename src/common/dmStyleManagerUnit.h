#pragma once

#include <QObject>

// The shared look of edit controls and the shared pictures.
class TdmStyleManager : public QObject
{
    Q_OBJECT
public:
    explicit TdmStyleManager(QObject *parent = nullptr) : QObject(parent)
    {
        setObjectName(QStringLiteral("dmStyleManager"));
    }
};

inline TdmStyleManager *dmStyleManager = nullptr;
