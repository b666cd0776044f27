#pragma once
#include <QString>
#include <array>

namespace cantiva {

// The song grid: 12 track columns "Tr1".."Tr12" by 192 step rows of decimal
// text. It is never shown; "0" means empty in every cell.
class TStrGrid {
public:
  static constexpr int ColCount = 12;
  static constexpr int RowCount = 192;
  using TColumn = std::array<QString, RowCount>;

  TStrGrid() { Reset(); }

  // Headers "Tr1".."Tr12" and every cell "0", column by column.
  void Reset() {
    for (int c = 0; c < ColCount; ++c) {
      fHeaders[c] = QStringLiteral("Tr%1").arg(c + 1);
      ClearColumn(c);
    }
  }

  const QString& Cells(int col, int row) const { return fCols[col][row]; }
  void ClearColumn(int col) { fCols[col].fill(QStringLiteral("0")); }
  void SetCells(int col, int row, const QString& v) { fCols[col][row] = v; }
  const TColumn& Column(int col) const { return fCols[col]; }
  void SetColumn(int col, const TColumn& c) { fCols[col] = c; }
  const QString& Header(int col) const { return fHeaders[col]; }
  // The Tag of a column; the generators keep their key copy there.
  int ColumnTag(int col) const { return fTags[col]; }
  void SetColumnTag(int col, int tag) { fTags[col] = tag; }

  bool operator==(const TStrGrid& o) const { return fCols == o.fCols; }

private:
  std::array<TColumn, ColCount> fCols;
  std::array<QString, ColCount> fHeaders;
  std::array<int, ColCount> fTags{};
};

}  // namespace cantiva
