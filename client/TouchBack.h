#pragma once

#include "AbstractTouchBack.h"

#include <memory>

class PointerSynthesizer;

namespace OCC {

// Carries out the hub's pointer requests on the cast source with the desktop's pointer.
class TouchBack : public AbstractTouchBack
{
    Q_OBJECT

public:
    explicit TouchBack(QObject *parent = nullptr);
    // With a synthesiser of the caller's; null leaves the pointer alone.
    TouchBack(std::unique_ptr<PointerSynthesizer> pointer, QObject *parent = nullptr);
    ~TouchBack() override;

public Q_SLOTS:
    void handleMessage(QVariantMap msg) override;

private:
    // Lets the target under the pointer see it arrive before the buttons act.
    void settle();

    std::unique_ptr<PointerSynthesizer> m_pointer;
};

}
