#pragma once

// The undo history of the local canvas. It keeps each change record of the canvas model as an
// entry of the two values that undo and redo hand back to the model's root. A continuous edit
// (a drag, a resize) arrives as many records while the edited leaf's coalesce flag is on; they
// are merged into the entry the edit opened, so one undo takes the whole edit back. Undo and redo
// only emit the value to restore: the owner applies it to the model, which records nothing when
// restoring.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class CanvasUndoStack : public QObject
{
    Q_OBJECT

public:
    explicit CanvasUndoStack(QObject *parent = nullptr);
    ~CanvasUndoStack() override;

    // The number of entries, and the position of the last applied one (-1 for none).
    int count() const;
    int index() const;

Q_SIGNALS:
    void newModelValue(QVariant data);
    void needSessionKeyFrame();

public Q_SLOTS:
    void undo();
    void redo();
    void onPropertyChanged(QString name, QVariant prevValue, QVariant newValue, bool coalesce);

private:
    struct UndoEntry
    {
        int position;
        // Which part of the model the entry changes (the record's name and the uuids of the
        // containers on its way up): a merge never crosses from one item to another.
        QString name;
        QVariant path;
        QVariant prevValue;
        QVariant newValue;
    };

    void truncateAfter(int index);
    static bool sameStructure(const QVariant &a, const QVariant &b);
    static QVariant containerPath(const QVariant &value);

    int m_index = -1;
    std::vector<std::unique_ptr<UndoEntry>> m_entries;
    QList<UndoEntry *> m_openEntries;
};
