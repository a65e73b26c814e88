#include "Meeting.h"

Meeting::Meeting(QObject *parent)
    : QObject(parent)
{
}
