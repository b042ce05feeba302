/*
 * Presents the window's record vector as a flat, read-only, six-column table, building each cell's
 * text on demand. FShownRows, not the vector's size, is the row count that views see. RowAppended
 * and EndUpdate raise it with one insert notification each, and while BeginUpdate has suspended
 * updates the vector may run ahead of it.
 */
#include "app/filesmodel.h"

#include <array>

#include "scan/videofacts.h"

namespace vorrelin {

namespace {

struct TColumn {
  const char16_t* Header;
  int Width;
};

// Header text and default pixel width for each column. CellText's switch cases follow the same
// order.
constexpr std::array<TColumn, 6> kColumns = {{
    {u"文件名(无扩展名)", 220},
    {u"单号", 150},
    {u"路径", 320},
    {u"大小", 90},
    {u"时长(秒)", 80},
    {u"创建时间", 160},
}};

}  // namespace

TFilesModel::TFilesModel(const QVector<TVideoFileInfo>& AFiles, QObject* AParent)
    : QAbstractTableModel(AParent), FFiles(AFiles), FShownRows(int(AFiles.size())) {}

int TFilesModel::rowCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : FShownRows;
}

int TFilesModel::columnCount(const QModelIndex& AParent) const {
  return AParent.isValid() ? 0 : int(kColumns.size());
}

QString TFilesModel::CellText(const TVideoFileInfo& AInfo, int AColumn) {
  switch (AColumn) {
    case 0:
      return AInfo.FileNameNoExt;
    case 1:
      return AInfo.ExpressNo;
    case 2:
      return AInfo.FullPath;
    case 3:
      return FormatFileSize(AInfo.SizeBytes);
    case 4:
      return QString::number(AInfo.DurationSec);
    case 5:
      return FormatDateTime(kListTimePattern, AInfo.CreateTime);
    default:
      return QString();
  }
}

int TFilesModel::ColumnWidth(int AColumn) { return kColumns.at(AColumn).Width; }

QVariant TFilesModel::data(const QModelIndex& AIndex, int ARole) const {
  // Rows beyond FShownRows may already exist in FFiles, but views have not been told of them, so
  // they read as empty.
  if (ARole != Qt::DisplayRole || !AIndex.isValid() || AIndex.row() >= FShownRows) return {};
  return CellText(FFiles.at(AIndex.row()), AIndex.column());
}

QVariant TFilesModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
  if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 ||
      ASection >= int(kColumns.size()))
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
  return QString::fromUtf16(kColumns[ASection].Header);
}

Qt::ItemFlags TFilesModel::flags(const QModelIndex& AIndex) const {
  if (!AIndex.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TFilesModel::RowAppended() {
  if (FUpdating) return;
  // Announces every record not yet shown, not only the last one. For example, with 5 shown and a
  // size of 6, it inserts row 5 to 5.
  beginInsertRows(QModelIndex(), FShownRows, int(FFiles.size()) - 1);
  FShownRows = int(FFiles.size());
  endInsertRows();
}

void TFilesModel::BeginUpdate() { FUpdating = true; }

void TFilesModel::EndUpdate() {
  FUpdating = false;
  const int total = int(FFiles.size());
  // With nothing pending, no insertion is made. For example, 0 shown and 1200 records gives one
  // insertion of rows 0 to 1199.
  if (total <= FShownRows) return;
  beginInsertRows(QModelIndex(), FShownRows, total - 1);
  FShownRows = total;
  endInsertRows();
}

}  // namespace vorrelin
