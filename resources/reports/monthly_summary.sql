SELECT substr(t.cdate, 1, 7) AS month,
       t.income AS income,
       t.expense AS expense,
       t.income - t.expense AS saldo,
       cur.scale AS scale,
       (SELECT shorttitle FROM CURRENCIES WHERE main = 1) AS main_currency
FROM (SELECT cdate, accountid, cvalue AS income, 0 AS expense FROM INCOMINGS
      WHERE cdate >= :MinDate AND cdate < date(:MaxDate, '+1 day')
      UNION ALL
      SELECT cdate, accountid, 0 AS income, cvalue AS expense FROM OUTCOMINGS
      WHERE cdate >= :MinDate AND cdate < date(:MaxDate, '+1 day')) t
LEFT JOIN ACCOUNTS a ON a.id = t.accountid
LEFT JOIN CURRENCIES cur ON cur.id = a.currencyid
ORDER BY month
