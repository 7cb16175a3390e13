// Several workstations on one POS database: only the lease holder takes
// orders, a ticket or an approval is claimed by one bridge only, and a
// deadlock inside an import is run again quietly.
#include <cppconn/connection.h>
#include <cppconn/resultset.h>
#include <cppconn/statement.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "db/lease.h"
#include "db/query.h"
#include "orders/intake_fixture.h"
#include "support/db_link.h"
#include "support/latch.h"

namespace {

using namespace intake;
using namespace std::chrono_literals;

constexpr std::int64_t kOrder = 98765432;

int number(const std::string& query) {
    return std::stoi(testdb::column("oturum", query).at(0));
}

class Workstations : public Intake {
  protected:
    // A second bridge on the same database and service (through another
    // port of the database, a relay's, when `dbPort` is given).
    std::unique_ptr<HTTP_ENGINE> second_bridge(int dbPort = 0) { return another_engine(dbPort); }
    // Runs `step` on both engines at once, each on a thread of its own.
    static void race(HTTP_ENGINE& a, HTTP_ENGINE& b,
                     const std::function<void(HTTP_ENGINE&)>& step) {
        testenv::Latch start(2);
        auto run = [&](HTTP_ENGINE& e) {
            e.sqlObj.thread_init();
            start.arrive_and_wait();
            step(e);
            e.sqlObj.thread_end();
        };
        std::thread ta(run, std::ref(a)), tb(run, std::ref(b));
        ta.join();
        tb.join();
    }
    ORDER_CLASS known_order() {
        ORDER_CLASS order;
        order.Reset();
        order.strOrderJson = order_with_id(kOrder);
        order.id = kOrder;
        order.storeId = kStore;
        order.xApikey = engine.VcRESTAURANTS.at(0).xApikey;
        return order;
    }
    // A lease the test beats by hand: it holds from one beat to the next
    // however long the steps between them take on a slow machine (no time
    // lapses it, nor the server's idle limit); it is lost by a kill, a cut
    // or a stop, as the test makes it.
    static void beaten_by_hand(db::Lease& lease) {
        lease.validFor = std::chrono::minutes(10);
        lease.serverIdleSeconds = 600;
    }
    // A unique lock name per test, so no other bridge on the server meets it.
    static std::string lock_name() {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return "pelmora.test." + std::to_string(::getpid()) + "." +
               std::to_string(std::hash<std::string>{}(test) % 1000000);
    }
    // Whether the lock is free, or becomes free within two minutes. KILL
    // returns before the killed session has let its lock go: the server's own
    // wait for the lock (taken and given back at once) returns when it has.
    static bool lock_let_go() {
        return testdb::column("oturum", "SELECT CONCAT(GET_LOCK('" + lock_name() +
                                            "', 120), RELEASE_LOCK('" + lock_name() + "'))")[0] ==
               "11";
    }
};

TEST_F(Workstations, TwoBridgesRacingForOneRowClaimItOnce) {
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    ASSERT_EQ(number("SELECT COUNT(*) FROM z_velnar_outbox WHERE ticketState=1"), 1);
    auto other = second_bridge();
    for (int round = 0; round < 100; ++round) {
        const HTTP_ENGINE::OutboxClaim seen{HTTP_ENGINE::kTicketFailed, round};
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketState=2, ticketClaims=" +
                     std::to_string(round));
        std::atomic<int> won{0};
        race(engine, *other, [&](HTTP_ENGINE& e) { won += e.claim_ticket(kOrder, seen); });
        ASSERT_EQ(won, 1) << "round " << round;
        // An old reading never wins, even once the row is back in that state.
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketState=2");
        EXPECT_FALSE(engine.claim_ticket(kOrder, seen));
    }
}

TEST_F(Workstations, TwoBridgesRetryingOneTicketAndOneApprovalPrintAndApproveOnce) {
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    auto other = second_bridge();
    constexpr int kRounds = 25;
    printers.clear();
    const std::size_t approvedBefore = approvals().size();
    for (int round = 0; round < kRounds; ++round) {
        // The ticket failed and the approval went unanswered: both bridges
        // see them waiting and go for them at the same moment.
        testdb::exec(
            "UPDATE oturum.z_velnar_outbox SET ticketState=2, approvalState=2,"
            " ticketClaimedAt=NOW() - INTERVAL 1 HOUR");
        race(engine, *other, [&](HTTP_ENGINE& e) {
            e.approvalsThisCycle.clear();
            e.ticketsPrintedThisRun->clear();
            e.print_waiting_tickets();
            ORDER_CLASS order = known_order();
            e.approve_and_record(order);
        });
        ASSERT_EQ(printers.accepted().size(), static_cast<std::size_t>(round + 1));
        ASSERT_EQ(approvals().size(), approvedBefore + round + 1);
        ASSERT_EQ(number("SELECT ticketState FROM z_velnar_outbox"), HTTP_ENGINE::kTicketDone);
        ASSERT_EQ(number("SELECT approvalState FROM z_velnar_outbox"),
                  HTTP_ENGINE::kApprovalConfirmed);
    }
    EXPECT_TRUE(boxes.boxes().empty());
}

TEST_F(Workstations, AClaimWhoseBridgeFellSilentIsTakenOverOnlyWhenStale) {
    sim.add_order(kStore, order_with_id(kOrder));
    printers.refuse_next_start();
    run_polling_cycle(engine, rest, nullptr);
    // Another bridge took the ticket and was never heard of again.
    testdb::exec(
        "UPDATE oturum.z_velnar_outbox SET ticketState=3, ticketClaim='gone:1', "
        "ticketClaimedAt=NOW()");
    printers.clear();
    EXPECT_EQ(engine.print_waiting_tickets(), 0);
    testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketClaimedAt=NOW() - INTERVAL " +
                 std::to_string(HTTP_ENGINE::kStaleClaimSeconds + 1) + " SECOND");
    EXPECT_EQ(engine.print_waiting_tickets(), 1);
    EXPECT_EQ(printers.accepted().size(), 1u);
}

// The holder before this one claimed a ticket and an approval and was
// killed before it finished them: the next holder takes them over a few
// seconds after they were made, not when they are stale. A claim of another
// bridge made after it took the lease (none of a holder it knows of), or one
// of another engine of its own process, waits for its time as before.
TEST_F(Workstations, ClaimsLeftByTheHolderBeforeAreTakenOverSoonByTheNext) {
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    db::Lease next(engine.sqlObj, "MUTFAK-2", lock_name());
    beaten_by_hand(next);
    next.beat();
    ASSERT_TRUE(next.held());
    engine.lease = &next;
    const std::string took = "FROM_UNIXTIME(" + std::to_string(next.holder()->since) + ")";
    printers.clear();
    const std::size_t approvedBefore = approvals().size();
    // Claimed before the lease passed, longer ago than the grace.
    const std::string before = took + " - INTERVAL " +
                               std::to_string(HTTP_ENGINE::kHandedOverClaimSeconds + 1) + " SECOND";
    // Another engine of this same process (its claim owner but the last number).
    const std::string sibling =
        engine.claimOwner.substr(0, engine.claimOwner.rfind(':') + 1) + "99";
    const struct {
        std::string claim, claimedAt;
        bool takenOver;
    } cases[] = {{"gone:1:1:1", took, false},  // it may still be printing: a few seconds
                 {"gone:1:1:1", took + " + INTERVAL 1 SECOND", false},
                 {sibling, before, false},
                 {"gone:1:1:1", before, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim + " at " + c.claimedAt);
        testdb::exec("UPDATE oturum.z_velnar_outbox SET ticketState=3, ticketClaim='" + c.claim +
                     "', ticketClaimedAt=" + c.claimedAt + ", approvalState=4, approvalClaim='" +
                     c.claim + "', approvalClaimedAt=" + c.claimedAt);
        engine.ticketsPrintedThisRun->clear();
        engine.approvalsThisCycle.clear();
        EXPECT_EQ(engine.print_waiting_tickets(), c.takenOver ? 1 : 0);
        ORDER_CLASS order = known_order();
        EXPECT_EQ(engine.approve_and_record(order), c.takenOver);
        EXPECT_EQ(approvals().size(), approvedBefore + c.takenOver);
    }
    EXPECT_EQ(printers.accepted().size(), 1u);
    engine.lease = nullptr;
}

// The import meets a second connection in a deadlock and loses it: the
// whole import runs again, quietly, and the order is in once.
TEST_F(Workstations, ADeadlockInsideAnImportIsRetriedWithoutABoxOrACount) {
    testdb::exec("CREATE TABLE oturum.weight (n INT PRIMARY KEY) ENGINE=InnoDB");
    const auto deadlocks = [] {
        return std::stol(testdb::column("information_schema",
                                        "SELECT VARIABLE_VALUE FROM GLOBAL_STATUS WHERE "
                                        "VARIABLE_NAME='INNODB_DEADLOCKS'")
                             .at(0));
    };
    const long deadlocksBefore = deadlocks();
    std::thread rival;
    std::atomic<bool> rivalDone{false};
    db::InjectedFaults faults;
    // Just before the import writes its outbox row (its mirror row written):
    // a rival transaction, made heavier so the server picks the import as
    // the victim, takes that outbox row first and then waits for the mirror
    // row; the import's outbox insert closes the circle.
    faults.before("INSERT_DELIVERY_OUTBOX", [&] {
        testenv::Latch rivalHoldsTheRow(1);
        rival = std::thread([&] {
            engine.sqlObj.thread_init();
            try {
                auto con = engine.sqlObj.connect();
                con->setSchema("oturum");
                std::unique_ptr<sql::Statement> st(con->createStatement());
                std::unique_ptr<sql::ResultSet> id(st->executeQuery("SELECT CONNECTION_ID()"));
                id->next();
                st->execute("SET SESSION max_recursive_iterations=5000");
                st->execute("START TRANSACTION");
                st->execute(
                    "INSERT INTO weight WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n+1 "
                    "FROM s WHERE n < 2000) SELECT n FROM s");
                st->execute("INSERT INTO z_velnar_outbox (orderId) VALUES (" +
                            std::to_string(kOrder) + ")");
                rivalHoldsTheRow.count_down();
                try {
                    std::unique_ptr<sql::ResultSet> rs(st->executeQuery(
                        "SELECT orderId FROM z_velnar WHERE orderId=" + std::to_string(kOrder) +
                        " FOR UPDATE"));
                } catch (const sql::SQLException&) {
                    // chosen as the victim after all: the test says so below
                }
                st->execute("ROLLBACK");
                rivalDone = true;
            } catch (const sql::SQLException& e) {
                ADD_FAILURE() << "the rival failed: " << e.what();
                rivalHoldsTheRow.count_down();
            }
            engine.sqlObj.thread_end();
        });
        // Once the rival holds the outbox row the circle closes whichever of
        // the two asks for the other's row first: the import's insert waits
        // for the rival's row, the rival's read for the import's mirror row,
        // and the server ends the lighter transaction, the import's.
        rivalHoldsTheRow.wait();
    });
    sim.add_order(kStore, order_with_id(kOrder));
    run_polling_cycle(engine, rest, nullptr);
    if (rival.joinable())
        rival.join();
    EXPECT_TRUE(rivalDone);
    EXPECT_GT(deadlocks(), deadlocksBefore);
    const std::string id = std::to_string(kOrder);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar WHERE orderId=" + id), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM telsip WHERE velnar_gurme_id=" + id), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar_outbox WHERE orderId=" + id), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar_import_failures"), 0);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(printers.accepted().size(), 1u);
    EXPECT_EQ(approvals().size(), 1u);
}

// Two bridges, one lease: the holder imports, the other stands by and says
// who takes the orders; with the holder's lock connection killed the other
// takes over and imports, and the old holder stands by.
TEST_F(Workstations, TheLeaseHolderTakesOrdersAndAStandbyTakesOverWhenItIsCut) {
    auto other = second_bridge();
    std::vector<std::string> said;
    std::mutex saidMutex;
    const auto recorder = [&](const std::string& line) {
        std::lock_guard lock(saidMutex);
        said.push_back(line);
    };
    db::Lease first(engine.sqlObj, "KASA-1", lock_name());
    db::Lease second(other->sqlObj, "MUTFAK-2", lock_name());
    first.report = recorder;
    second.report = recorder;
    beaten_by_hand(first);
    beaten_by_hand(second);
    engine.lease = &first;
    other->lease = &second;

    first.beat();
    second.beat();
    ASSERT_TRUE(first.held());
    ASSERT_FALSE(second.held());
    ASSERT_TRUE(second.holder());
    EXPECT_EQ(second.holder()->workstation, "KASA-1");
    EXPECT_GT(second.holder()->since, 0);

    sim.add_order(kStore, order_with_id(kOrder));
    RESTAURANT otherRest;
    run_polling_cycle(*other, otherRest, nullptr);  // standing by: nothing taken
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 0);
    EXPECT_TRUE(approvals().empty());
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 1);

    // The holder's lock connection is cut: the server frees the lock.
    testdb::exec("KILL CONNECTION " + std::to_string(first.lock_connection_id()));
    ASSERT_TRUE(lock_let_go()) << "the killed holder's lock stayed taken";
    second.beat();
    first.beat();
    EXPECT_TRUE(second.held());
    EXPECT_FALSE(first.held());
    first.beat();  // it lets the other keep it, and sees who has it
    EXPECT_FALSE(first.held());
    ASSERT_TRUE(first.holder());
    EXPECT_EQ(first.holder()->workstation, "MUTFAK-2");

    sim.add_order(kStore, order_with_id(kOrder + 1));
    run_polling_cycle(engine, rest, nullptr);  // the old holder takes nothing now
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 1);
    run_polling_cycle(*other, otherRest, nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 2);
    EXPECT_EQ(approvals().size(), 2u);
    EXPECT_EQ(printers.accepted().size(), 2u);

    std::lock_guard lock(saidMutex);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], "lease taken by KASA-1: it takes the orders now");
    EXPECT_EQ(said[1], "lease taken by MUTFAK-2: it takes the orders now");
    EXPECT_EQ(said[2].rfind("lease lost by KASA-1 (", 0), 0u) << said[2];
    EXPECT_NE(said[2].find("it stops taking orders"), std::string::npos);
    engine.lease = nullptr;
    other->lease = nullptr;
}

// A clean stop gives the lock back at once: the standby's next beat takes it.
TEST_F(Workstations, AStoppedHolderHandsTheLeaseOverAtOnce) {
    db::Lease first(engine.sqlObj, "KASA-1", lock_name());
    db::Lease second(engine.sqlObj, "MUTFAK-2", lock_name());
    beaten_by_hand(first);
    beaten_by_hand(second);
    first.beat();
    second.beat();
    ASSERT_TRUE(first.held());
    first.stop();
    EXPECT_FALSE(first.held());
    second.beat();
    EXPECT_TRUE(second.held());
}

// The holder cut from the database (its connections gone silent, not
// closed, as with a pulled cable): it stops trusting its lease a few seconds
// after the last beat the server answered, the server drops its silent lock
// connection some seconds later, and only then does the standby take the
// lease and the orders; nothing is taken twice, and the holder, back on the
// network, stands by.
TEST_F(Workstations, AHolderCutFromTheDatabaseStopsBeforeTheStandbyTakesOver) {
    // Who holds the lease, as the server says: nobody before any bridge made its table.
    EXPECT_EQ(testdb::lease_holder(lock_name()), std::nullopt);

    // What the leases' threads tell, declared before the leases, which
    // outlive it otherwise (their keepers end with them).
    std::vector<std::string> said;
    std::mutex saidMutex;
    const auto recorder = [&](const std::string& line) {
        std::lock_guard lock(saidMutex);
        said.push_back(line);
    };
    using Clock = std::chrono::steady_clock;
    std::mutex seenMutex;
    std::condition_variable seenChanged;
    std::optional<Clock::time_point> cutStopped, standbyTook;
    bool overlap = false;
    testdb::CuttableLink link(testdb::server().port);
    auto cutOne = second_bridge(link.port());
    db::Lease cut(cutOne->sqlObj, "KASA-1", lock_name());
    db::Lease standby(engine.sqlObj, "MUTFAK-2", lock_name());
    cut.report = recorder;
    standby.report = recorder;
    cutOne->lease = &cut;
    engine.lease = &standby;

    // Both keep their leases from the start, each on its keeper thread, as
    // the program's do: the holder's first cycle may take longer than its
    // lease is trusted without a beat. From the cut on, the standby's keeper
    // notes the moment it takes the lease, and whether the cut holder still
    // trusted its own at that moment.
    bool watching = false, standbyTookBeforeTheCut = false;
    cut.after_beat = [&] {
        std::lock_guard lock(seenMutex);
        if (watching && !cutStopped && !cut.held())
            cutStopped = Clock::now();
        seenChanged.notify_all();
    };
    standby.after_beat = [&] {
        std::lock_guard lock(seenMutex);
        if (!watching) {
            standbyTookBeforeTheCut = standbyTookBeforeTheCut || standby.held();
        } else if (!standbyTook && standby.held()) {
            standbyTook = Clock::now();
            overlap = cutOne->takes_orders();
        }
        seenChanged.notify_all();
    };
    cut.beat();
    standby.beat();
    ASSERT_TRUE(cut.held());
    EXPECT_EQ(testdb::lease_holder(lock_name()), "KASA-1");
    cut.start();
    standby.start();
    sim.add_order(kStore, order_with_id(kOrder));
    RESTAURANT cutRest;
    run_polling_cycle(*cutOne, cutRest, nullptr);
    ASSERT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 1);

    sim.add_order(kStore, order_with_id(kOrder + 1));
    // Cut in the middle of drawing the next order's numbers: the holder's
    // transaction holds the POS's counter, which the standby needs for its
    // next order, and no word of the cut reaches the server.
    std::optional<db::Transaction> drawing(std::in_place, cutOne->sqlObj);
    drawing->select_schema("oturum");
    std::unique_ptr<sql::Statement>(drawing->connection().createStatement())
        ->execute("CALL GET_ORDERNO_AND_INCREASE(@orderNo)");
    const auto cutAt = Clock::now();
    link.cut(true);
    {
        std::lock_guard lock(seenMutex);
        watching = true;
        ASSERT_FALSE(standbyTookBeforeTheCut) << "the standby took the lease before the cut";
    }
    {
        std::unique_lock lock(seenMutex);
        ASSERT_TRUE(seenChanged.wait_for(lock, std::chrono::minutes(2), [&] {
            return cutStopped && standbyTook;
        })) << "the cut holder still trusts its lease, or the standby never took it";
        EXPECT_FALSE(overlap) << "both bridges took orders at once";
        EXPECT_LE(*cutStopped, *standbyTook);
        const auto seconds = [&](Clock::time_point t) {
            return std::chrono::duration<double>(t - cutAt).count();
        };
        std::printf("cut holder stopped after %.1f s, standby took the lease after %.1f s\n",
                    seconds(*cutStopped), seconds(*standbyTook));
    }
    EXPECT_FALSE(cutOne->takes_orders());
    // The server ends the silent connection and rolls its draw back, so the
    // standby gets its number (waiting at most that long for the counter).
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 2);

    // Back on the network, the old holder finds its lock connection gone and
    // stands by, its next cycle taking nothing.
    link.cut(false);
    drawing.reset();  // its connection is gone: nothing to roll back
    {
        // Its keeper's next beats tell (each one wakes this wait).
        std::unique_lock lock(seenMutex);
        ASSERT_TRUE(seenChanged.wait_for(lock, std::chrono::minutes(2), [&] {
            return cut.holder() && cut.holder()->workstation == "MUTFAK-2";
        })) << "the old holder never saw who took over";
    }
    sim.add_order(kStore, order_with_id(kOrder + 2));
    run_polling_cycle(*cutOne, cutRest, nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 2);
    run_polling_cycle(engine, rest, nullptr);

    cut.stop();
    standby.stop();
    const std::string ids = std::to_string(kOrder) + "," + std::to_string(kOrder + 1) + "," +
                            std::to_string(kOrder + 2);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar WHERE orderId IN (" + ids + ")"), 3);
    EXPECT_EQ(number("SELECT COUNT(DISTINCT orderId) FROM z_velnar"), 3);
    EXPECT_EQ(number("SELECT COUNT(*) FROM telsip"), 3);
    EXPECT_EQ(approvals().size(), 3u);
    EXPECT_EQ(printers.accepted().size(), 3u);
    EXPECT_TRUE(boxes.boxes().empty());
    std::lock_guard lock(saidMutex);
    const auto saidLine = [&](const std::string& start) {
        return std::count_if(said.begin(), said.end(),
                             [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(saidLine("lease taken by MUTFAK-2"), 1);
    EXPECT_EQ(saidLine("lease lost by KASA-1"), 1);
    cutOne->lease = nullptr;
    engine.lease = nullptr;
}

// The holder cut from the database in the middle of an import: by the
// time its statement fails it has lost the lease (or lost it and taken it
// again since), the order is the next holder's to import, and "lease lost"
// has said what happened: no box waits for the operator. A holder that still
// holds its lease shows the box of its lost connection, as a bridge alone does.
TEST_F(Workstations, AHolderThatLostItsLeaseDuringAnImportShowsNoBoxForItsLostConnection) {
    const struct {
        const char* name;
        bool cut;
        bool takenAgain;
        std::size_t boxes;
    } cases[] = {{"still held", false, false, 1},
                 {"lost", true, false, 0},
                 {"lost and taken again", true, true, 0}};
    sim.add_order(kStore, order_with_id(kOrder));  // never imported: each case meets it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testdb::CuttableLink link(testdb::server().port);
        auto holder = second_bridge(link.port());
        std::vector<std::string> said;  // on this thread only: the test beats
        db::Lease lease(holder->sqlObj, "KASA-1", lock_name());
        lease.report = [&](const std::string& line) { said.push_back(line); };
        lease.pauseAfterLoss = std::chrono::milliseconds(0);  // takes it back at the next beat
        beaten_by_hand(lease);
        holder->lease = &lease;
        lease.beat();
        ASSERT_TRUE(lease.held());
        boxes.clear();
        db::InjectedFaults faults;
        if (!c.cut)
            faults.fail("INSERT_INTO_VELNAR_ORDER_TABLE()");
        // The order's first rows are written in the import's transaction.
        faults.before("INSERT_INTO_VELNAR_ORDER_TABLE()", [&] {
            if (!c.cut) {
                lease.beat();  // confirmed just now
                return;
            }
            // The import's connection and the lock's, as the server knows them.
            const std::string importId =
                testdb::column("information_schema", "SELECT trx_mysql_thread_id FROM INNODB_TRX")
                    .at(0);
            const std::string lockId = std::to_string(lease.lock_connection_id());
            link.cut(true);
            lease.beat();  // unanswered: the lease is lost
            // The server ends both silent connections (as its idle limit
            // would, a few seconds later) and rolls the import back. Whenever
            // the killed import's session ends, its next statement fails as a
            // lost connection.
            testdb::exec("KILL CONNECTION " + importId + "; KILL CONNECTION " + lockId);
            if (c.takenAgain) {
                ASSERT_TRUE(lock_let_go()) << "the killed holder's lock stayed taken";
            }
            link.cut(false);
            // Back on the network, it takes the lease again before its
            // statement fails.
            if (c.takenAgain) {
                lease.beat();
                ASSERT_TRUE(lease.held()) << "the lease was free, yet not taken again";
            }
        });
        RESTAURANT holderRest;
        run_polling_cycle(*holder, holderRest, nullptr);
        const auto shown = boxes.boxes();
        ASSERT_EQ(shown.size(), c.boxes);
        for (const auto& box : shown) EXPECT_EQ(box.caption, "INSERT_INTO_VELNAR_ORDER_TABLE()");
        EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 0);
        EXPECT_EQ(number("SELECT COUNT(*) FROM telsip"), 0);
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [](const std::string& l) {
                                    return l.rfind("lease lost by KASA-1 (", 0) == 0;
                                }),
                  c.cut ? 1 : 0);
        lease.stop();
        holder->lease = nullptr;
    }
    // A bridge alone sees the box, as ever.
    boxes.clear();
    {
        db::InjectedFaults faults;
        faults.fail("INSERT_INTO_VELNAR_ORDER_TABLE()");
        run_polling_cycle(engine, rest, nullptr);
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "INSERT_INTO_VELNAR_ORDER_TABLE()");
    run_polling_cycle(engine, rest, nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM z_velnar"), 1);
}

// The lease's lock connection is made as the installation's database user,
// like every other connection of the bridge: a POS whose user is not the
// built-in one has a bridge that takes orders all the same.
TEST_F(Workstations, TheLeaseIsTakenAsTheConfiguredDatabaseUser) {
    const std::string user = "kasa_" + std::to_string(::getpid());
    const std::string password = "Lz7-" + std::to_string(::getpid()) + "-qW";
    testdb::exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password +
                 "'; GRANT ALL ON oturum.* TO '" + user + "'@'%'");
    struct Drop {
        std::string user;
        ~Drop() { testdb::exec("DROP USER IF EXISTS '" + user + "'@'%'"); }
    } drop{user};
    SQL_VARIABLES settings(engine.sqlObj);
    settings.dbUser = user;
    settings.password = password;
    std::vector<std::string> said;
    db::Lease lease(settings, "KASA-1", lock_name());
    lease.report = [&](const std::string& line) { said.push_back(line); };
    beaten_by_hand(lease);
    lease.beat();
    EXPECT_TRUE(lease.held()) << (said.empty() ? std::string() : said.back());
    EXPECT_EQ(testdb::lease_holder(lock_name()), "KASA-1");
    lease.stop();
}

}  // namespace
