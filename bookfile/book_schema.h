// The names of a book file: its four tables, their columns and the statements the program
// issues on them. The blank-book generator, the reader, the book session and qwbook-cli all
// take their names from here, so a column is spelled in one place.
//
// Statements ending in "=" are completed with a decimal number; every value goes through a
// bound "?" parameter.
#pragma once

namespace qw::bookfile::schema {

inline constexpr const char* kSettingsTable = "配置表";
inline constexpr const char* kPagesTable = "数据表";
inline constexpr const char* kTitlesTable = "标题表";
inline constexpr const char* kIllustrationsTable = "插图表";

inline constexpr const char* kId = "编号";  // every table's autonumber key

// 配置表
inline constexpr const char* kWidth = "宽";
inline constexpr const char* kHeight = "高";
inline constexpr const char* kFlipSpeed = "程序速度";
inline constexpr const char* kDragSpeed = "鼠标速度";
inline constexpr const char* kStartPage = "开始页数";
inline constexpr const char* kShadowColour = "渐变色";
inline constexpr const char* kBackCover = "默认";
inline constexpr const char* kTextRect = "矩形1";
inline constexpr const char* kNumberPosition = "矩形2";
inline constexpr const char* kLeftBackground = "默认左";
inline constexpr const char* kRightBackground = "默认右";
inline constexpr const char* kFont = "字体";
inline constexpr const char* kMusicList = "背景音乐";
inline constexpr const char* kCheckBlock = "ico";
inline constexpr const char* kNumberPattern = "页数样式";

// 数据表
inline constexpr const char* kPageTextColumn = "text";  // written empty by "add page", never read
inline constexpr const char* kPageText = "字段3";  // scrambled text; the cover row: the password digest
inline constexpr const char* kPagePicture = "字段4";  // PackedBlob JPEG

// 标题表 and 插图表
inline constexpr const char* kPageNumber = "页数";
inline constexpr const char* kPosition = "位置";
inline constexpr const char* kTitle = "标题";
inline constexpr const char* kColour = "颜色";
inline constexpr const char* kStyle = "样式";
inline constexpr const char* kIllustration = "插图";

inline constexpr const char* kSelectSettings = "select * from 配置表";
inline constexpr const char* kSelectPages = "select * from 数据表";
inline constexpr const char* kSelectTitles = "select * from 标题表";
inline constexpr const char* kSelectIllustrations = "select * from 插图表";
// The cover alone: the first page row's picture, found by its key without reading other rows.
inline constexpr const char* kSelectPagePicture = "select 字段4 from 数据表 where 编号=";
inline constexpr const char* kSelectPageIds = "select 编号 from 数据表";
inline constexpr const char* kSelectPageText = "select 字段3 from 数据表 where 编号=";

// "update 配置表 set [<column>]=? where 编号=1"
inline constexpr const char* kUpdateSettingPrefix = "update 配置表 set [";
inline constexpr const char* kUpdateSettingSuffix = "]=? where 编号=1";

inline constexpr const char* kInsertEmptyPage = "insert into 数据表([text]) values (?)";
inline constexpr const char* kInsertPageText = "insert into 数据表([字段3]) values (?)";
inline constexpr const char* kInsertPagePicture = "insert into 数据表([字段4]) values (?)";
inline constexpr const char* kUpdatePageText = "update 数据表 set [字段3]=? where 编号=";
inline constexpr const char* kUpdatePagePicture = "update 数据表 set [字段4]=? where 编号=";
inline constexpr const char* kDeletePage = "delete from 数据表 where 编号=";

// 标题表 and 插图表, each statement completed with the page number (页数)
inline constexpr const char* kCountTitles = "select count(*) from 标题表 where 页数=";
inline constexpr const char* kInsertTitle = "insert into 标题表([页数]) values (?)";
inline constexpr const char* kUpdateTitlePosition = "update 标题表 set [位置]=? where 页数=";
inline constexpr const char* kUpdateTitleText = "update 标题表 set [标题]=? where 页数=";
inline constexpr const char* kUpdateTitleColour = "update 标题表 set [颜色]=? where 页数=";
inline constexpr const char* kUpdateTitleStyle = "update 标题表 set [样式]=? where 页数=";
inline constexpr const char* kDeleteTitle = "delete from 标题表 where 页数=";
inline constexpr const char* kCountIllustrations = "select count(*) from 插图表 where 页数=";
inline constexpr const char* kInsertIllustration = "insert into 插图表([页数]) values (?)";
inline constexpr const char* kUpdateIllustrationPosition = "update 插图表 set [位置]=? where 页数=";
inline constexpr const char* kUpdateIllustrationPicture = "update 插图表 set [插图]=? where 页数=";
inline constexpr const char* kDeleteIllustration = "delete from 插图表 where 页数=";

// A book unpacked from a reader executable: each row written whole by one statement.
inline constexpr const char* kInsertPage = "insert into 数据表([字段3],[字段4]) values (?,?)";
inline constexpr const char* kInsertWholeTitle = "insert into 标题表([页数],[位置],[标题],[颜色],[样式]) values (?,?,?,?,?)";
inline constexpr const char* kInsertWholeIllustration = "insert into 插图表([页数],[位置],[插图]) values (?,?,?)";

}  // namespace qw::bookfile::schema
