#pragma once

#include <QObject>

// One scheduled meeting. For now it holds nothing.
class Meeting : public QObject
{
    Q_OBJECT

public:
    explicit Meeting(QObject *parent = nullptr);
};
