#pragma once

// What became of every order of a world, and the table row that says it.
#include <string>

#include "world.h"

namespace faults {

struct Counts {
    int faults = 0, offered = 0, imported = 0, duplicates = 0, lost = 0, halfWritten = 0,
        neverApproved = 0, approvedNotImported = 0;
    // Per imported order, its tickets out of the printer; tickets of no
    // imported order; whether the scheduler finished its jobs.
    int ticketsOnce = 0, ticketsTwice = 0, ticketsNever = 0, strayTickets = 0;
    bool ticketsCounted = false, printerIdle = true;
    bool stayedUp = true;
    // Imported orders the platform approved more than once (not part of ok():
    // an approval whose answer was lost is rightly sent again).
    int approvedTwice = 0;
    bool ok() const {
        return lost == 0 && duplicates == 0 && halfWritten == 0 && neverApproved == 0 &&
               approvedNotImported == 0 && stayedUp && imported == offered && ticketsCounted &&
               ticketsTwice == 0 && ticketsNever == 0 && strayTickets == 0 && printerIdle;
    }
    std::string tickets() const {
        if (!ticketsCounted)
            return "not counted";
        std::string t = std::to_string(ticketsOnce) + "/" + std::to_string(ticketsTwice) + "/" +
                        std::to_string(ticketsNever);
        if (strayTickets > 0)
            t += " +" + std::to_string(strayTickets) + " stray";
        if (!printerIdle)
            t += " busy";
        return t;
    }
};

// Orders and their rows as the database and the service's record show them.
Counts count(World& w);
// Tickets the bridge still means to print (not taken by the scheduler yet).
int tickets_waiting();
// Fault-free cycles until every offered order is in, approved and its ticket
// printed, or the outer bound (what is not settled then is counted).
void drain(World& w);
// The same with the worker still cycling.
void drain_running(World& w);
// What became of every order and ticket, once a world's faults are over.
Counts outcome(World& w, bool stayedUp = true);
void print_row(const std::string& name, const Counts& c);
void print_header();

}  // namespace faults
