// The user-visible texts of the main window, exactly as the program shows them (trailing spaces
// included).
#pragma once

namespace qw::texts {

// The program's version (the window's tag, which the update check compares) and its caption.
#define QW_PROGRAM_VERSION "3.2"
// kProgramVersion and kProgramTitle share one macro, so the tag and the caption cannot drift
// apart; the title is joined by literal concatenation at compile time, giving the name, a space
// and the version.
inline constexpr const char* kProgramVersion = QW_PROGRAM_VERSION;
inline constexpr const char* kProgramTitle = "青梧图书库 " QW_PROGRAM_VERSION;
inline constexpr const char* kCaptionSeparator = "——";
// kUnsavedCaption already ends in the same dash pair as kCaptionSeparator.
inline constexpr const char* kUnsavedCaption = "图书未保存——";

// The trailing spaces differ per text: one here and in kOpenFailed, two in kNewFailed and
// kSaveFailed; each count is part of the text.
inline constexpr const char* kStartUpFailed = "程序运行初始化失败! ";
inline constexpr const char* kNewFailed = "新建错误!  ";
inline constexpr const char* kOpenFailed = "打开错误：无法识别图书数据！ ";
inline constexpr const char* kSaveFailed = "保存错误!  ";
inline constexpr const char* kUnsavedQuestion = "当前数据未保存,是否保存？ ";

// The two novel hints differ only in the mark after 小说, a full stop here and a comma in
// kHintImportingNovel; both are kept as they are.
inline constexpr const char* kHintOpeningNovel = "正在打开小说.请稍后...";  // the panel's first text
inline constexpr const char* kHintImportingNovel = "正在打开小说,请稍后...";
inline constexpr const char* kHintOpening = "正在打开,请稍后...";
inline constexpr const char* kHintSaving = "正在保存数据.请稍后...";
inline constexpr const char* kHintSaved = "..文件保存成功! ";
inline constexpr const char* kHintImporting = "正在导入图片,请稍后...";
// Unlike kHintImporting, this one ends in a space instead of the ellipsis.
inline constexpr const char* kHintImportProgress = "正在导入图片,请稍后 ";

inline constexpr const char* kDefaultMessageTitle = "信息：";
inline constexpr const char* kNovelSaveFailed = "错误：保存失败! ";
inline constexpr const char* kCoverNotDeletable = "抱歉! 封面或底面只可更换不可删除! ";
inline constexpr const char* kAppendedPage = "本页为附加书页,请增加书页后再操作! ";
inline constexpr const char* kConfirmDeleteTitle = "确定删除？";
// The gap before the end of kConfirmDeletePage and kConfirmDeletePicture is a full-width
// ideographic space, not an ASCII one.
inline constexpr const char* kConfirmDeletePage = "您确定把本页面所有数据(文本、图片等)删除吗?　";
inline constexpr const char* kConfirmDeletePicture = "您确定要删除当前页面图片吗?　";
inline constexpr const char* kCoverEffectQuestion = "是否应用封面效果？ ";
inline constexpr const char* kPictureSaved = "页面图片已保存到：";
// Our own: the silent failures of the page commands said aloud.
inline constexpr const char* kNotAPicture = "无法识别的图片文件：";
inline constexpr const char* kPicturesSkipped = "以下文件无法识别为图片,未导入：";
inline constexpr const char* kCannotRead = "无法读取文件：";
inline constexpr const char* kDamagedPictures = "以下书页的图片已损坏,将以默认背景显示：";
inline constexpr const char* kCannotWrite = "无法写入文件：";
inline constexpr const char* kOpenReaderFailed = "打开错误：该程序不是可识别的EXE电子书! ";
inline constexpr const char* kCommandFailed = "操作失败：";
// %1 is where the count of characters that GBK cannot encode goes; the escaped quotes show a
// quoted question mark.
inline constexpr const char* kOutsideGbkQuestion = "小说中有 %1 个字符无法保存(图书以GBK编码保存文字),保存后将显示为\"?\"。是否继续保存？ ";

inline constexpr const char* kNewDialogTitle = "新建E书到...";
inline constexpr const char* kNewDialogFilter = "文件类型(*.qwb)";
inline constexpr const char* kOpenDialogTitle = "选择图书文件 *.qwb";
// A reader executable opens as a book too.
inline constexpr const char* kOpenDialogFilter = "图书数据文件(*.qwb *.exe)";
inline constexpr const char* kSaveDialogTitle = "文件保存到";
inline constexpr const char* kSaveDialogFilter = "青梧图书库(*.qwb)";
inline constexpr const char* kNovelDialogTitle = "选择文本小说:文体须为ANSI编码,否则会出现乱码!";
inline constexpr const char* kNovelDialogFilter = "TXT文本(*.txt)";
inline constexpr const char* kReplaceDialogTitle = "请选择用来更新的图片";
// With two parenthesised groups here and in kImportDialogFilter, only the last group gives the
// patterns; the first, with its commas, is just part of the label.
inline constexpr const char* kReplaceDialogFilter = "图片类型(*.bmp,*.jpg,*.gif,*.png) (*.bmp *.jpg *.jpeg *.gif *.png *.tif *.tiff *.webp)";
inline constexpr const char* kImportDialogTitle = "选择导入图片,可多选!";
inline constexpr const char* kImportDialogFilter = "图片类型（*.jpg,*.gif,*.bmp,*.png） (*.jpg *.jpeg *.gif *.bmp *.png *.tif *.tiff *.webp)";
inline constexpr const char* kExportDialogTitle = "保存位置";
inline constexpr const char* kExportJpegFilter = "图片类型(jpg) (*.jpg)";
inline constexpr const char* kExportBmpFilter = "位图(BMP) (*.bmp)";

// The character after & is the menu mnemonic; kMenuPrevious and kMenuNext put an arrow character
// there.
inline constexpr const char* kMenuOpen = "打开(&O)";
inline constexpr const char* kMenuOpenNovel = "打开文本小说..(&O)";
inline constexpr const char* kMenuNew = "新建电子书(&F)";
inline constexpr const char* kMenuSaveAs = "E书另存为(&S)";
// kMenuSaveAsPending differs from kMenuSaveAs only by the dot before the mnemonic.
inline constexpr const char* kMenuSaveAsPending = "E书另存为.(&S)";
inline constexpr const char* kMenuPrevious = "上一页(&←)";
inline constexpr const char* kMenuNext = "下一页(&→)";
inline constexpr const char* kMenuRefresh = "刷新(&E)";
inline constexpr const char* kMenuTextEditor = "文本编辑器(&W)";
inline constexpr const char* kMenuWatermark = "添加水印标识(&M)";
inline constexpr const char* kMenuTitles = "添加标题插图(&Q)";
inline constexpr const char* kMenuPages = "页面管理(&T)";
inline constexpr const char* kMenuBuildExe = "生成EXE电子书";
inline constexpr const char* kMenuFlipMode = "翻页模式";
inline constexpr const char* kMenuDefaultMode = "默认模式";
inline constexpr const char* kMenuRandomMode = "随机";
inline constexpr const char* kMenuSettings = "界面设置(&V)";
inline constexpr const char* kMenuMusic = "关闭音乐(&B)";
inline constexpr const char* kMenuHelp = "帮助(&G)";
inline constexpr const char* kMenuHelpPage = "使用帮助";
inline constexpr const char* kMenuUpdate = "版本更新";
inline constexpr const char* kMenuAssociation = "文件关联(.qwb)";
inline constexpr const char* kMenuAbout = "关于..";
inline constexpr const char* kMenuExit = "退出(&X)";

// Seven entries, two of which are "-"; an index into this array counts the "-" entries too.
inline constexpr const char* kTitleMenuItems[] = {"添加标题", "删除当前标题", "-", "插入图片", "删除当前插图", "-",
                                                  "标题插图到背景"};
inline constexpr const char* kMenuAddPage = "增加书页";
inline constexpr const char* kMenuDeletePage = "删除当前书页";
inline constexpr const char* kMenuReplacePicture = "更新当前图片";
inline constexpr const char* kMenuReplaceHalves = "更新图片二";
inline constexpr const char* kMenuDeletePicture = "删除当前图片";
inline constexpr const char* kMenuImportPictures = "导入图片";
inline constexpr const char* kMenuImportHalves = "导入图片二";
inline constexpr const char* kExportMenu = "导出图片";
inline constexpr const char* kMenuExportWindow = "界面图片";
inline constexpr const char* kMenuExportPage = "背景图片";

// The space inside kOk and kCancel spreads the two characters across the button.
inline constexpr const char* kOk = "确 定";
inline constexpr const char* kPasswordPromptTitle = "请输入密码!";
inline constexpr const char* kCancel = "取 消";
inline constexpr const char* kChangePasswordTitle = "修改密码!";
// The run of blanks pushes the bracketed note past the old-password box, which the change-password
// window lays over this label (the box ends at x 217).
inline constexpr const char* kOldPasswordLabel = "请输入原密码：                      (默认为空)";
inline constexpr const char* kNewPasswordLabel = "请输入新密码：";
inline constexpr const char* kConfirmPasswordLabel = "确认新密码：";
inline constexpr const char* kRemovePasswordHint = "如删除密码,新密码留空即可! ";
inline constexpr const char* kPasswordLabel = "编辑密码：";
// kWrongPassword begins with a space as well as ending with one.
inline constexpr const char* kWrongPassword = " 抱歉:密码输入错误! ";
inline constexpr const char* kAboutTitle = "关于!";
inline constexpr const char* kAboutName = "名称： ";
inline constexpr const char* kAboutHome = "主页： ";
inline constexpr const char* kAboutMail = "邮件： ";
inline constexpr const char* kDownloadLink = "E书下载请关注; ";
// kHomeAddress serves as both visible text and link target in the about window; kMailAddress is
// only shown.
inline constexpr const char* kHomeAddress = "https://qwbook.org";
inline constexpr const char* kMailAddress = "hello@qwbook.org";

// Only the path's ending is fixed; the host is ours to choose.
inline constexpr const char* kHelpAddress = "https://qwbook.org/qwsk/Help.html";

}  // namespace qw::texts
