#pragma once
// A private PostgreSQL server for the tests that run against the PostgreSQL back end: initdb into a temporary
// folder, the server on a free loopback port with password authentication, stopped and removed when the
// test process ends (or dies: a watchdog process does it then). One per test process, started on first use;
// each caller gets a database of its own on it.
//
// initdb refuses to run as root, so under root (as CI may run) the server runs as the "postgres" user that
// Debian's package creates, else as "nobody".
//
// The server runs without fsync, for speed; VERDALIS_POSTGRES_DURABLE=1 in the environment turns fsync and
// synchronous commits on, as a production server has them (the benchmarks use it).

#include <string>

namespace verdalis::test {

// Whether this process's tests run against PostgreSQL: VERDALIS_TEST_STORAGE=postgresql in the environment.
bool testsUsePostgres();

// A new, empty database on the process's PostgreSQL server; its postgresql:// connection string (with the
// password). When no server can run here, prints why and ends the process with exit status 77, which the
// test registration reports as skipped.
std::string newPostgresDatabase();

// Stops the process's PostgreSQL server and starts it again on the same data and port, breaking every
// connection to it, as a database restart in production does. Throws std::runtime_error when it fails.
void restartPostgresServer();

// Runs `sql` on the database `connection` names; throws std::runtime_error with the server's message.
void runPostgresSql(const std::string& connection, const std::string& sql);

}  // namespace verdalis::test
