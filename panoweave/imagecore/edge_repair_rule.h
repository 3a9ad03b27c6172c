/* The bottom rules of edge repair, shared by the float maps of the
 * panorama road and the bilinear charts of the chart tools, so both repair
 * a column the same way. A column is repaired only when its last entry has
 * no source and some entry has one; L is its last entry with a source and
 * copyRow(from, to) copies one entry of the column. */
#ifndef PANOWEAVE_IMAGECORE_EDGE_REPAIR_RULE_H
#define PANOWEAVE_IMAGECORE_EDGE_REPAIR_RULE_H

// Rows repeated below the lowest entry with a source.
constexpr int kEdgeRepairPeriod = 70;

/* The 70 rows above L repeat downwards: for r = L, L + 1 .. lastRow in this
 * order, row r takes row r - 70 where that exists; rows already rewritten
 * are copied again, so rows L .. 69 keep what they held. */
template <class CopyRow>
void repeatRowsDownward(int lastValid, int lastRow, CopyRow copyRow) {
    for (int r = lastValid; r <= lastRow; ++r)
        if (r >= kEdgeRepairPeriod) copyRow(r - kEdgeRepairPeriod, r);
}

// Rows L + 1 .. lastRow take row L.
template <class CopyRow>
void extendRowDownward(int lastValid, int lastRow, CopyRow copyRow) {
    for (int r = lastValid + 1; r <= lastRow; ++r) copyRow(lastValid, r);
}

#endif
