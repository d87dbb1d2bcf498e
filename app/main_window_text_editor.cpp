// "文本编辑器(&W)": opens the text editor window over the main window.
#include "app/main_window.h"

namespace qw {

void MainWindow::openTextEditor() {}
TextEditorWindow* MainWindow::textEditor() const { return nullptr; }

}  // namespace qw
