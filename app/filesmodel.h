// TFilesModel: the rows of the window's file list, read straight from the window's FFiles (no
// copy of the records, no object per row; the texts are made in data()).
//
// Rows can be held back: between BeginUpdate and EndUpdate an appended record only counts as
// pending, so appending costs O(1) and tells no view anything; EndUpdate reports all pending
// rows at once. This is how the list's redrawing stays suspended during a scan.
//
// Thread-safety: UI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QVector>

#include "scan/videofileinfo.h"

namespace vorrelin {

class TFilesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // AFiles must outlive the model's last use, or be emptied through Clear first.
  explicit TFilesModel(const QVector<TVideoFileInfo>& AFiles, QObject* AParent = nullptr);

  int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& AParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
  QVariant headerData(int ASection, Qt::Orientation AOrientation,
                      int ARole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

  // The six texts of one record, column by column.
  static QString CellText(const TVideoFileInfo& AInfo, int AColumn);
  static int ColumnWidth(int AColumn);

  // Empties the list: AClearFiles runs between the reset's begin and end, so that no view reads
  // the records while they go.
  template <typename F>
  void Clear(F AClearFiles) {
    beginResetModel();
    AClearFiles();
    FShownRows = 0;
    endResetModel();
  }

  // Call after one record was appended to the files: shown at once, or pending while suspended.
  void RowAppended();
  void BeginUpdate();
  // Resumes and reports every pending row in one insertion.
  void EndUpdate();
  bool Updating() const { return FUpdating; }

 private:
  const QVector<TVideoFileInfo>& FFiles;
  int FShownRows = 0;  // rows the views have been told of
  bool FUpdating = false;
};

}  // namespace vorrelin
