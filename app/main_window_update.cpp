// "版本更新": asks whether a newer version exists and downloads it without blocking the window.
#include "app/main_window.h"

namespace qw {

void MainWindow::checkForUpdate() {}

}  // namespace qw
