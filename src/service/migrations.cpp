#include "service/migrations.h"

namespace kelvari::service {
namespace {

constexpr std::string_view kMigrations[] = {
    R"sql(
CREATE TABLE users(
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    qq TEXT NOT NULL DEFAULT '',
    balance_cents INTEGER NOT NULL DEFAULT 0 CHECK (balance_cents >= 0),
    tier INTEGER NOT NULL DEFAULT 1,
    agent TEXT NOT NULL DEFAULT '',
    product TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE TABLE sessions(
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE recoveries(
    masked TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL);
CREATE TABLE mail_codes(
    id INTEGER PRIMARY KEY,
    code_digest TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    sent_at INTEGER NOT NULL,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
CREATE INDEX mail_codes_digest ON mail_codes(code_digest);
CREATE INDEX mail_codes_user ON mail_codes(user_id);
CREATE TABLE reset_tokens(
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE images(
    id INTEGER PRIMARY KEY,
    file TEXT NOT NULL,
    mime TEXT NOT NULL);
CREATE TABLE agents(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    url TEXT NOT NULL DEFAULT '',
    qq TEXT NOT NULL DEFAULT '',
    logo_image INTEGER REFERENCES images(id),
    icon_image INTEGER REFERENCES images(id),
    is_default INTEGER NOT NULL DEFAULT 0);
CREATE TABLE notices(
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL DEFAULT '',
    agent TEXT NOT NULL DEFAULT '',
    message TEXT NOT NULL,
    description TEXT NOT NULL,
    created_at INTEGER NOT NULL);
CREATE TABLE plugins(
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL,
    name TEXT NOT NULL,
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    version INTEGER NOT NULL,
    price_cents INTEGER NOT NULL DEFAULT 0,
    file TEXT NOT NULL,
    file_name TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    logo_image INTEGER REFERENCES images(id),
    published_at INTEGER NOT NULL,
    UNIQUE (product, name));
CREATE TABLE releases(
    id INTEGER PRIMARY KEY,
    product TEXT NOT NULL,
    version TEXT NOT NULL,
    package TEXT NOT NULL,
    notes TEXT NOT NULL DEFAULT '',
    published_at INTEGER NOT NULL,
    UNIQUE (product, version));
CREATE TABLE payment_orders(
    id INTEGER PRIMARY KEY,
    user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
    agent TEXT NOT NULL,
    product TEXT NOT NULL,
    type INTEGER NOT NULL,
    item INTEGER NOT NULL,
    period INTEGER NOT NULL,
    channel TEXT NOT NULL,
    amount_cents INTEGER NOT NULL,
    qrcode_image INTEGER REFERENCES images(id),
    status INTEGER NOT NULL DEFAULT 0,
    trade_no TEXT UNIQUE,
    created_at INTEGER NOT NULL,
    paid_at INTEGER,
    used_at INTEGER,
    used_by INTEGER REFERENCES users(id));
CREATE TABLE consume(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    onumber TEXT NOT NULL,
    money_cents INTEGER NOT NULL,
    remark TEXT NOT NULL DEFAULT '',
    type INTEGER NOT NULL,
    time INTEGER NOT NULL);
CREATE INDEX consume_user_time ON consume(user_id, time);
CREATE TABLE companies(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    vip_cents INTEGER NOT NULL,
    svip_cents INTEGER NOT NULL,
    stock INTEGER NOT NULL DEFAULT 0,
    waybill_prefix TEXT NOT NULL DEFAULT '',
    waybill_digits INTEGER NOT NULL DEFAULT 12,
    next_serial INTEGER NOT NULL DEFAULT 1);
)sql",
    // Sender addresses and parcel orders.
    R"sql(
CREATE TABLE addresses(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    linkman TEXT NOT NULL,
    phone TEXT NOT NULL,
    address TEXT NOT NULL,
    zipcode TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL);
CREATE INDEX addresses_user ON addresses(user_id);
CREATE TABLE parcels(
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    waybill TEXT NOT NULL UNIQUE,
    company TEXT NOT NULL,
    sender TEXT NOT NULL,
    sender_phone TEXT NOT NULL,
    sender_address TEXT NOT NULL,
    sender_zipcode TEXT NOT NULL,
    receiver TEXT NOT NULL,
    receiver_phone TEXT NOT NULL,
    receiver_address TEXT NOT NULL,
    receiver_zipcode TEXT NOT NULL,
    goods TEXT NOT NULL,
    weight INTEGER NOT NULL,
    price_cents INTEGER NOT NULL CHECK (price_cents >= 0),
    status INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    cancelled_at INTEGER);
CREATE INDEX parcels_user_time ON parcels(user_id, created_at);
CREATE INDEX consume_user_onumber ON consume(user_id, onumber);
)sql",
    // Recovery requests bound to the client that made them; codes bound to their request; wrong
    // codes counted per client address group and in total.
    R"sql(
DROP TABLE recoveries;
CREATE TABLE recovery_requests(
    id INTEGER PRIMARY KEY,
    client TEXT NOT NULL,
    masked TEXT NOT NULL,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL);
CREATE INDEX recovery_requests_client ON recovery_requests(client, id);
ALTER TABLE mail_codes ADD COLUMN recovery_id INTEGER NOT NULL DEFAULT 0;
CREATE TABLE code_failures(
    client TEXT PRIMARY KEY,
    window_start INTEGER NOT NULL,
    failures INTEGER NOT NULL);
)sql",
    // Refunds get a type of their own (3). Earlier ones were written as top-ups (1); each is
    // known by the cancelled order it gave back: same account, its waybill as the order number,
    // its price, and the remark a refund was given. Top-ups carry "admin" or a payment order's
    // id, never a waybill, so none of them is taken along.
    R"sql(
UPDATE consume SET type = 3
WHERE type = 1 AND remark LIKE '%退单' AND EXISTS (
    SELECT 1 FROM parcels
    WHERE parcels.user_id = consume.user_id AND parcels.waybill = consume.onumber
      AND parcels.status = 2 AND parcels.price_cents = consume.money_cents);
)sql",
    // User names are told apart by their look-alike key (user_names.h); the names kept before
    // get theirs here (user_name_skeleton is the database's own function, database.cpp).
    R"sql(
ALTER TABLE users ADD COLUMN name_skeleton TEXT NOT NULL DEFAULT '';
UPDATE users SET name_skeleton = user_name_skeleton(username);
CREATE INDEX users_name_skeleton ON users(name_skeleton);
)sql",
    // The answer of every order request that came with the client's request id, line by line,
    // so that the same request sent again gets it back instead of new orders.
    R"sql(
CREATE TABLE order_requests(
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    request_id TEXT NOT NULL,
    position INTEGER NOT NULL,
    row_no INTEGER NOT NULL,
    parcel_id INTEGER,
    waybill TEXT NOT NULL,
    price_cents INTEGER NOT NULL,
    message TEXT NOT NULL,
    placed_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, request_id, position));
)sql",
    // What each kept request ordered, as a digest: an id sent again with other orders is
    // refused instead of answered with the first request's results.
    R"sql(
ALTER TABLE order_requests ADD COLUMN request_digest TEXT NOT NULL DEFAULT '';
)sql",
};

}  // namespace

std::span<const std::string_view> Migrations() {
    return kMigrations;
}

}  // namespace kelvari::service
