/* The bilinear charts of a chart set in memory, freed with their owner, and
 * read from or written to a set's folder ("YSChart_B_%03d.hdr/.raw"). The
 * operations that read a whole set, change it and write it elsewhere hold
 * it here, so every return path frees what was read. */
#ifndef PANOWEAVE_TABLES_BILINEAR_CHART_SET_H
#define PANOWEAVE_TABLES_BILINEAR_CHART_SET_H

#include <cstddef>
#include <vector>

#include "tables/chart_records.h"

class BilinearChartSet {
public:
    // count records without tables.
    explicit BilinearChartSet(int count);
    ~BilinearChartSet();
    BilinearChartSet(const BilinearChartSet&) = delete;
    BilinearChartSet& operator=(const BilinearChartSet&) = delete;

    int size() const { return static_cast<int>(charts_.size()); }
    _FinalChartXiShuAndZuoBiao_t& operator[](int i) { return charts_[static_cast<size_t>(i)]; }
    const _FinalChartXiShuAndZuoBiao_t& operator[](int i) const { return charts_[static_cast<size_t>(i)]; }
    // Chart i becomes chart, whose table the set then owns; the old table is freed.
    void replace(int i, const _FinalChartXiShuAndZuoBiao_t& chart);

    // Reads charts 0 .. size - 1 with their data: 0 or the first reader code.
    int read(const char* folder);
    // Writes every chart: 0 or the first writer code (writeBilinearChartFiles).
    int write(const char* folder) const;

private:
    std::vector<_FinalChartXiShuAndZuoBiao_t> charts_;
};

#endif
