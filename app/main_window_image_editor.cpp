// "添加水印标识(&M)": opens the image editor window over the main window.
#include "app/main_window.h"

namespace qw {

void MainWindow::openImageEditor() {}
ImageEditorWindow* MainWindow::imageEditor() const { return nullptr; }

}  // namespace qw
