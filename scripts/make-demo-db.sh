#!/usr/bin/env bash
# make-demo-db.sh FILE
#
# Creates the demo SQLite database FILE: customers, products, orders and
# order lines that refer to each other, and a table of 100,000 readings.
# An existing FILE is left alone.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 FILE" >&2
  exit 2
fi
DB=$1
if [[ -s $DB ]]; then
  exit 0
fi
mkdir -p "$(dirname "$DB")"
TMP="$DB.tmp.$$"
rm -f "$TMP"
trap 'rm -f "$TMP"' EXIT

sqlite3 -batch -bail "$TMP" <<'SQL'
PRAGMA foreign_keys = ON;
BEGIN;
CREATE TABLE CUSTOMERS (
  CUSTNO   INTEGER PRIMARY KEY,
  NAME     VARCHAR(40) NOT NULL,
  CITY     VARCHAR(30),
  COUNTRY  CHAR(2),
  CREDIT   DECIMAL(11,2)
);
CREATE TABLE PRODUCTS (
  PRODNO   INTEGER PRIMARY KEY,
  TITLE    VARCHAR(60) NOT NULL,
  CATEGORY VARCHAR(20),
  PRICE    DECIMAL(9,2) NOT NULL
);
CREATE TABLE ORDERS (
  ORDERNO  INTEGER PRIMARY KEY,
  CUSTNO   INTEGER NOT NULL REFERENCES CUSTOMERS (CUSTNO),
  ORDERED  DATE NOT NULL,
  STATUS   CHAR(1) NOT NULL
);
CREATE TABLE ORDER_LINES (
  ORDERNO  INTEGER NOT NULL REFERENCES ORDERS (ORDERNO),
  LINENO   INTEGER NOT NULL,
  PRODNO   INTEGER NOT NULL REFERENCES PRODUCTS (PRODNO),
  QUANTITY INTEGER NOT NULL,
  PRIMARY KEY (ORDERNO, LINENO)
);
CREATE INDEX ORDERS_CUST ON ORDERS (CUSTNO);
CREATE INDEX LINES_PROD ON ORDER_LINES (PRODNO);

INSERT INTO CUSTOMERS VALUES
  (1, 'Alder Logistics', 'Hamburg', 'DE', 50000.00),
  (2, 'Birchwood Foods', 'Leeds', 'GB', 12000.00),
  (3, 'Cedar & Sons', 'Lyon', 'FR', 8000.00),
  (4, 'Dogwood Systems', 'Austin', 'US', 75000.00),
  (5, 'Elm Street Books', 'Toronto', 'CA', 3000.00),
  (6, 'Fir Valley Farms', 'Graz', 'AT', NULL),
  (7, 'Ginkgo Imports', 'Osaka', 'JP', 20000.00),
  (8, 'Hazel Textiles', 'Porto', 'PT', 6500.00);

INSERT INTO PRODUCTS VALUES
  (100, 'Steel bolts M8, box of 100', 'Hardware', 12.50),
  (101, 'Oak desk', 'Furniture', 349.00),
  (102, 'Desk lamp', 'Lighting', 39.90),
  (103, 'Printer paper A4', 'Office', 4.75),
  (104, 'Office chair', 'Furniture', 189.00),
  (105, 'USB cable 2 m', 'Electronics', 6.20),
  (106, 'Whiteboard 120x90', 'Office', 79.00),
  (107, 'LED panel', 'Lighting', 119.00);

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
INSERT INTO ORDERS
SELECT 5000 + i, 1 + (i * 5) % 8, date('2024-01-01', '+' || (i * 7) || ' days'),
       CASE WHEN i % 5 = 0 THEN 'O' ELSE 'S' END
FROM n;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
INSERT INTO ORDER_LINES
SELECT 5000 + 1 + (i - 1) / 3, 1 + (i - 1) % 3, 100 + (i * 3) % 8, 1 + (i * 11) % 20
FROM n;

CREATE TABLE READINGS (
  READNO   INTEGER PRIMARY KEY,
  SENSOR   VARCHAR(10) NOT NULL,
  TAKEN    TIMESTAMP NOT NULL,
  VALUE    DOUBLE,
  NOTE     VARCHAR(30)
);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
INSERT INTO READINGS
SELECT i, 'S' || printf('%03d', i % 250),
       datetime('2024-01-01 00:00:00', '+' || (i * 30) || ' seconds'),
       round(20.0 + 10.0 * ((i * 7919) % 1000) / 1000.0, 3),
       CASE WHEN i % 97 = 0 THEN NULL ELSE 'reading ' || i END
FROM n;
COMMIT;
SQL
mv "$TMP" "$DB"
trap - EXIT
