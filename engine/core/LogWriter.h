// LogWriter: the log's bounded queue and the thread that writes it out.
//
// Used by Log.cpp only. push() is called on any thread and never waits for the
// output: it takes a short lock, appends the line or, when the queue is full,
// counts it as dropped. The writer thread (started by the first line) writes the
// queued lines in order, whole lines only in each write(2), and first a line
// saying how many were dropped since its last batch. At exit the queue is drained
// (for a second at most) and later lines are written at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::logwriter {

void push(std::string line);
bool flush(std::chrono::milliseconds timeout);
std::uint64_t dropped();
void setLimit(std::size_t lines);
void setOutput(int fd);
// Writes `text` to the output at once, in one write(2) where the kernel takes it.
void writeNow(const std::string& text);

} // namespace engine::logwriter
