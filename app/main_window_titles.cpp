// The "添加标题插图(&Q)" commands of the main window: they ask and show; the session stores.
#include "app/main_window.h"

namespace qw {

void MainWindow::beginTitle() {}
void MainWindow::beginIllustration() {}
void MainWindow::deleteTitle() {}
void MainWindow::deleteIllustration() {}
void MainWindow::mergeOverlays() {}

}  // namespace qw
