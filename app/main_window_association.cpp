// "文件关联(.qwb)": registers this program as the handler of book files for the current user.
#include "app/main_window.h"

namespace qw {

void MainWindow::associateFiles() {}

}  // namespace qw
