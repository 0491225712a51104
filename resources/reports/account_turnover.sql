SELECT title, currency, scale, start_sum, in_sum, out_sum,
       start_sum + in_sum - out_sum AS end_sum,
       (SELECT shorttitle FROM CURRENCIES WHERE main = 1) AS main_currency
FROM (SELECT a.title AS title,
             cur.shorttitle AS currency,
             cur.scale AS scale,
             a.start_balance
               + COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = a.id AND cdate < :MinDate), 0)
               - COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = a.id AND cdate < :MinDate), 0)
               AS start_sum,
             COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = a.id
                       AND cdate >= :MinDate AND cdate < date(:MaxDate, '+1 day')), 0) AS in_sum,
             COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = a.id
                       AND cdate >= :MinDate AND cdate < date(:MaxDate, '+1 day')), 0) AS out_sum
      FROM ACCOUNTS a
      LEFT JOIN CURRENCIES cur ON cur.id = a.currencyid)
ORDER BY title COLLATE RU_TITLE
