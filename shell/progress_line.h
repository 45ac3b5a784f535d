// The progress of a build on standard error: bytes copied of the total,
// percent, rate, time left and the file being copied. On a terminal one
// line, redrawn a few times a second and cleared around the lines of
// standard output; elsewhere (a log, a pipe) a plain line at every 5 %.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/support_defs.h"

class ProgressLine {
public:
	// Draws on stream (standard error), in the form its kind calls for.
	explicit ProgressLine(FILE* stream);

	void Update(uint64 copied, uint64 total, const char* path);

	// Around a line of standard output: on a terminal the status line is
	// cleared before and drawn again after it, so that it stays below.
	void Hide();
	void Show();

	// Before the summary: the status line goes for good.
	void Finish();

	bool OnTerminal() const { return fTerminal; }

private:
	using clock = std::chrono::steady_clock;

	std::string _Text(uint64 copied, uint64 total, const char* path, int width) const;

	FILE* fStream;
	const bool fTerminal;
	const int fWidth;
	bool fDrawn;			// the status line is on the terminal now
	std::string fLine;		// what it shows
	bool fStarted;
	clock::time_point fStart;
	clock::time_point fLastDraw;
	int fLastStep;			// plain form: the last 5 % step printed
};
