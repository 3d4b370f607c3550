#pragma once

#include <QColor>
#include <QString>
#include <QTemporaryDir>

#include <vector>

class QWidget;

namespace KestraneTestSupport {

// A PNG on the real disk in a colour nothing on our screens has, for text
// from outside that names a picture: it may draw only if a view read the file.
// While it lives the working folder is the picture's, so a relative name
// finds it too.
class LocalPicture {
public:
    struct Address {
        const char* kind;
        QString address;
    };

    LocalPicture();
    ~LocalPicture();
    LocalPicture(const LocalPicture&) = delete;
    LocalPicture& operator=(const LocalPicture&) = delete;

    bool isValid() const { return m_valid; }
    QColor colour() const { return m_colour; }
    QString path() const;
    // The file named by file address, absolute path and relative name, and a
    // web address on a closed loopback port for contrast.
    std::vector<Address> addresses() const;

    // How many pixels of the widget's drawing are in the picture's colour.
    int pixelsDrawnIn(QWidget& widget) const;

private:
    QColor m_colour;
    QTemporaryDir m_folder;
    QString m_working;
    bool m_valid = false;
};

} // namespace KestraneTestSupport
