// Bilinear charts of a set (see bilinear_chart_set.h).
#include "tables/bilinear_chart_set.h"

#include "tables/chart_files.h"

// A count of zero or less gives an empty set.
BilinearChartSet::BilinearChartSet(int count) : charts_(static_cast<size_t>(count > 0 ? count : 0)) {}

BilinearChartSet::~BilinearChartSet() { FreefinalChart(charts_.data(), size()); }

void BilinearChartSet::replace(int i, const _FinalChartXiShuAndZuoBiao_t& chart) {
    // The old table is freed before the struct is copied in, so the set now owns the new chart's
    // table.
    FreefinalChart(&(*this)[i], 1);
    (*this)[i] = chart;
}

int BilinearChartSet::read(const char* folder) {
    for (int i = 0; i < size(); ++i)
        if (const int code = read_pfinalChart(&(*this)[i], folder, i, 1)) return code;
    return 0;
}

int BilinearChartSet::write(const char* folder) const {
    for (int i = 0; i < size(); ++i)
        if (const int code = writeBilinearChartFiles(&(*this)[i], folder, i)) return code;
    return 0;
}
