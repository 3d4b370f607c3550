#pragma once

#include <QWidget>

namespace KestraneMac {

// The twelve keys of the call window's touch-tone pad; it keeps nothing of
// what was pressed. Keys are "<objectName>.key.<digit>".
class InCallKeypad final : public QWidget {
    Q_OBJECT

public:
    explicit InCallKeypad(const QString& objectName, QWidget* parent = nullptr);

Q_SIGNALS:
    void digitPressed(const QString& digit);
};

} // namespace KestraneMac
