// CapacitySearch: the server benchmark's search for the most clients a server (or
// the ceiling sender) holds, one level at a time, so that two searches can take
// turns level by level.
//
// Used by bench-server's main thread. Plain data.
#pragma once

namespace bench {

// The most clients within 60 ms p99: from `first` in steps of `coarse`, then of
// `fine` past the last that held (from 1000 again when `first` did not hold, and
// below 1000 when not even that did). A level that fails is run once more and
// counts as failed only when it fails again: on this shared machine one level in a
// few dozen fails once for reasons of its own. Each step is asked for with next(),
// so two searches can take turns level by level and see the same machine.
class CapacitySearch {
public:
    CapacitySearch(int maxClients, int first = 1000, int coarse = 1000, int fine = 250)
        : max_(maxClients), first_(first), coarse_(coarse), fine_(fine), n_(first)
    {
        if (n_ > max_)
            finishCoarse();
    }
    bool done() const { return phase_ == Phase::Done; }
    int next() const { return n_; } // the level to run now
    int best() const { return best_; }

    void result(bool held)
    {
        if (!held && !retried_) {
            retried_ = true; // the same level once more
            return;
        }
        retried_ = false;
        switch (phase_) {
        case Phase::Coarse:
            if (held) {
                best_ = n_;
                n_ += coarse_;
                if (n_ > max_)
                    finishCoarse();
            } else if (best_ == 0 && first_ > 1000) {
                first_ = n_ = 1000;
            } else {
                finishCoarse();
            }
            break;
        case Phase::Fine:
            if (held)
                best_ = n_;
            n_ += fine_;
            if (!held || n_ >= fineEnd_ || n_ > max_)
                finishFine();
            break;
        case Phase::Below:
            if (held) {
                best_ = n_;
                phase_ = Phase::Done;
            } else if ((n_ -= 250) < 250) {
                phase_ = Phase::Done;
            }
            break;
        case Phase::Done:
            break;
        }
    }

private:
    enum class Phase { Coarse, Fine, Below, Done };
    void finishCoarse()
    {
        phase_ = Phase::Fine;
        n_ = best_ + fine_;
        fineEnd_ = best_ + coarse_;
        if (n_ >= fineEnd_ || n_ > max_)
            finishFine();
    }
    void finishFine()
    {
        if (best_ > 0) {
            phase_ = Phase::Done;
        } else {
            phase_ = Phase::Below;
            n_ = 750;
        }
    }

    int max_, first_, coarse_, fine_;
    int n_, best_ = 0, fineEnd_ = 0;
    Phase phase_ = Phase::Coarse;
    bool retried_ = false;
};

} // namespace bench
