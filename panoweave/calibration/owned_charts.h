/* A set of charts that owns their tables, for tools that pass a chart set
 * through several steps, each making new charts out of the last ones. */
#ifndef PANOWEAVE_CALIBRATION_OWNED_CHARTS_H
#define PANOWEAVE_CALIBRATION_OWNED_CHARTS_H

#include <utility>
#include <vector>

#include "tables/chart_files.h"

template <class Chart>
class OwnedCharts {
public:
    explicit OwnedCharts(int count) : charts_(count > 0 ? count : 0) {}
    ~OwnedCharts() { FreefinalChart(charts_.data(), size()); }
    OwnedCharts(const OwnedCharts&) = delete;
    OwnedCharts& operator=(const OwnedCharts&) = delete;

    int size() const { return static_cast<int>(charts_.size()); }
    Chart* data() { return charts_.data(); }
    Chart& operator[](int i) { return charts_[i]; }

    /* Replaces every chart k by the one make(charts[k], &made) builds, or
     * keeps them all when make fails for one (false). */
    template <class Make>
    bool replaceEach(Make make) {
        OwnedCharts next(size());
        for (int k = 0; k < size(); ++k)
            if (!make(charts_[k], &next.charts_[k])) return false;
        std::swap(charts_, next.charts_);
        return true;
    }

    // The charts, handed to the caller with their tables; the set is empty.
    std::vector<Chart> release() { return std::exchange(charts_, {}); }

private:
    std::vector<Chart> charts_;
};

#endif
