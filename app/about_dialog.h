// "关于!": the program's name and version, its home page and contact address.
#pragma once

#include "chrome/dressed_dialog.h"

namespace qw {

class AboutDialog : public chrome::DressedDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const QByteArray& cover, QWidget* parent = nullptr);
};

}  // namespace qw
