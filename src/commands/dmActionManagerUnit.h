#pragma once

#include <QObject>

// The command module: the one list of named actions.
class TdmActionManager : public QObject
{
    Q_OBJECT
public:
    explicit TdmActionManager(QObject *parent = nullptr) : QObject(parent)
    {
        setObjectName(QStringLiteral("dmActionManager"));
    }
};

inline TdmActionManager *dmActionManager = nullptr;
