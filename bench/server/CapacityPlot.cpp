#include "bench/server/CapacityPlot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace bench {

void writePlot(const std::vector<PlotPoint>& ours, const std::vector<PlotPoint>& ceiling, const std::string& title)
{
    // build/bench/, beside build/bin/ where this program lives.
    std::string dir = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/bench";
    std::filesystem::create_directories(dir);
    auto sorted = [](const std::vector<PlotPoint>& runs) {
        std::map<int, PlotPoint> last;
        for (const PlotPoint& l : runs)
            last.insert_or_assign(l.clients, l);
        std::vector<PlotPoint> v;
        for (const auto& [n, l] : last)
            v.push_back(l);
        return v;
    };
    {
        std::ofstream d(dir + "/server-capacity.dat");
        for (const auto& set : {sorted(ours), sorted(ceiling)}) {
            for (const PlotPoint& l : set)
                if (l.p99ms < 1e8)
                    d << l.clients << ' ' << l.p50ms << ' ' << l.p99ms << '\n';
            d << "\n\n";
        }
    }
    std::ofstream g(dir + "/server-capacity.gp");
    g << "set terminal pngcairo size 960,600 font ',11'\n"
      << "set output '" << dir << "/server-capacity.png'\n"
      << "set title \"" << title << "\" noenhanced\n"
      << "set xlabel 'players'\nset ylabel 'ms'\nset key top left\nset grid\nset yrange [0:150]\n"
      << "set arrow from graph 0, first 60 to graph 1, first 60 nohead dt 2 lc rgb '#aa0000'\n"
      << "plot '" << dir << "/server-capacity.dat' index 0 using 1:3 with linespoints lw 2 title 'our server p99', \\\n"
      << "     '' index 0 using 1:2 with linespoints dt 3 title 'our server p50', \\\n"
      << "     '' index 1 using 1:3 with linespoints lw 2 title 'ceiling sender p99', \\\n"
      << "     '' index 1 using 1:2 with linespoints dt 3 title 'ceiling sender p50'\n";
    g.close();
    if (std::system(("gnuplot '" + dir + "/server-capacity.gp' 2>/dev/null").c_str()) == 0)
        std::printf("# plot: %s/server-capacity.png\n", dir.c_str());
    else
        std::printf("# plot: gnuplot failed; the data is in %s/server-capacity.dat\n", dir.c_str());
}
} // namespace bench
