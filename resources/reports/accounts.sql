SELECT a.title AS title,
       cur.shorttitle AS currency,
       a.start_balance AS start_balance,
       a.cur_balance AS cur_balance,
       cur.scale AS scale,
       a.comments AS comments,
       (SELECT shorttitle FROM CURRENCIES WHERE main = 1) AS main_currency
FROM ACCOUNTS a
LEFT JOIN CURRENCIES cur ON cur.id = a.currencyid
ORDER BY a.title COLLATE RU_TITLE
